// The records a seeded data folder holds, computed from their position alone, so that a
// benchmark can tell what the repository must list without reading the folder back by hand.
// Rows have the form the interface's repository stores: the columns of the screens' form
// (trimmed text or NULL, dates "YYYY-MM-DD", medications as compact JSON in the form's key
// order, quantities as text), times as SQLite's datetime() text in UTC, bare image names.
import { createHash } from 'node:crypto';

/** Dispensing dates run over three years, the latest records last (as a pharmacy files them). */
export const FIRST_DAY = '2023-01-01';
export const DAYS = 1096;

/** Pharmacists by id; the first left after the first year and is deactivated. */
export const USERS = [
  { id: 1, name: '林美玲', created_at: '2022-12-30 01:12:09', deleted_at: '2024-01-05 02:40:00' },
  { id: 2, name: '陳志明', created_at: '2022-12-30 01:14:51', deleted_at: null },
  { id: 3, name: '黃雅婷', created_at: '2023-12-28 06:03:27', deleted_at: null },
  { id: 4, name: '張家豪', created_at: '2024-06-17 02:55:10', deleted_at: null },
  { id: 5, name: '吳淑芬', created_at: '2025-02-03 00:48:33', deleted_at: null },
];

/** Shared slip images under images/: a few files, each named as the intake names its copies. */
export const IMAGE_COUNT = 8;
export const imageName = (k) => `${createHash('md5').update(`seeded slip ${k}`).digest('hex')}.jpg`;
const IMAGE_NAMES = Array.from({ length: IMAGE_COUNT }, (_, k) => imageName(k));

// Surnames weighted roughly as they occur, so a surname filter is broad and a full name narrow.
const SURNAMES = [
  ['陳', 11],
  ['林', 8],
  ['黃', 6],
  ['張', 5],
  ['李', 5],
  ['王', 4],
  ['吳', 4],
  ['劉', 3],
  ['蔡', 3],
  ['楊', 3],
  ['許', 2],
  ['鄭', 2],
  ['謝', 2],
  ['郭', 2],
  ['洪', 2],
  ['曾', 2],
  ['邱', 1],
  ['廖', 1],
  ['賴', 1],
  ['周', 1],
  ['徐', 1],
  ['蘇', 1],
  ['葉', 1],
  ['莊', 1],
];
const GIVEN = [
  '怡君',
  '志明',
  '淑芬',
  '家豪',
  '雅婷',
  '俊傑',
  '美玲',
  '建宏',
  '麗華',
  '宗翰',
  '佳穎',
  '冠宇',
  '惠雯',
  '承恩',
  '欣怡',
  '信宏',
  '秀英',
  '文彬',
  '宜蓁',
  '柏翰',
  '玉珍',
  '俊宏',
  '靜怡',
  '國華',
  '思妤',
  '明哲',
  '佩珊',
  '子軒',
  '淑惠',
  '家銘',
  '詩涵',
  '志偉',
  '美惠',
  '彥廷',
  '雅雯',
  '金龍',
  '郁婷',
  '育誠',
  '秋月',
  '品妤',
  '士豪',
  '婉婷',
  '振宇',
  '素貞',
  '奕辰',
  '慧君',
  '文傑',
  '月娥',
  '書豪',
  '筱涵',
  '明宏',
  '麗珠',
  '宇翔',
  '怡萱',
  '正雄',
  '春美',
  '政翰',
  '昀蓁',
  '阿土',
  '翠玉',
];
const HOSPITALS = [
  ['臺大醫院', ['家醫科', '內科', '小兒科']],
  ['馬偕紀念醫院', ['內科', '心臟內科', '耳鼻喉科']],
  ['仁愛診所', ['家醫科']],
  ['康健耳鼻喉科診所', ['耳鼻喉科']],
  ['長安小兒科診所', ['小兒科']],
  ['和平醫院', ['內科', '皮膚科', '骨科']],
  ['國泰綜合醫院', ['新陳代謝科', '腸胃科']],
  ['永和身心診所', ['身心科']],
  ['杏林內科診所', ['內科']],
  ['聖心婦產科診所', ['婦產科']],
];
const DOCTORS = ['王大明', '李文雄', '何佳玲', '蘇建國', '鄭雅文', '謝明峰', '高淑華', '羅志遠'];
const DRUGS = [
  ['Acetaminophen 500mg', '普拿疼'],
  ['Amlodipine 5mg', '脈優'],
  ['Metformin 500mg', '庫魯化'],
  ['Loratadine 10mg', '勒樂停'],
  ['Omeprazole 20mg', '樂酸克'],
  ['Amoxicillin 250mg', '安莫西林'],
  ['Ibuprofen 400mg', '依普芬'],
  ['Cetirizine 10mg', '驅異樂'],
  ['Atorvastatin 20mg', '立普妥'],
  ['Losartan 50mg', '可悅您'],
];
const FREQUENCIES = [
  ['QD', 1],
  ['BID', 2],
  ['TID', 3],
  ['QID', 4],
  ['HS', 1],
];
const NOTES = ['病患自備藥袋', '分次領藥第 1 次', '家屬代領', '慢箋第 2 次調劑'];

// A small fast generator seeded by the record's position: the same position, the same record.
function generator(seed) {
  let a = (Math.imul(seed + 1, 0x9e3779b1) ^ 0x5bd1e995) >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  const pick = (list) => list[below(list.length)];
  const weighted = (list) => {
    let r = next() * list.reduce((sum, [, w]) => sum + w, 0);
    for (const [value, w] of list) if ((r -= w) < 0) return value;
    return list[list.length - 1][0];
  };
  return { next, below, pick, weighted };
}

const DAY_MS = 86_400_000;
const firstDayMs = Date.parse(`${FIRST_DAY}T00:00:00Z`);
const pad = (n, width) => String(n).padStart(width, '0');
// Formatting a Date is by far the slowest step of making a record: each day's text once.
const dayTexts = new Map();
function isoDate(ms) {
  const day = Math.floor(ms / DAY_MS);
  let text = dayTexts.get(day);
  if (text === undefined) {
    text = new Date(day * DAY_MS).toISOString().slice(0, 10);
    dayTexts.set(day, text);
  }
  return text;
}
function sqlTime(ms) {
  const seconds = Math.floor((ms % DAY_MS) / 1000);
  const clock = `${pad(Math.floor(seconds / 3600), 2)}:${pad(Math.floor(seconds / 60) % 60, 2)}:${pad(seconds % 60, 2)}`;
  return `${isoDate(ms)} ${clock}`;
}

const msOf = (time) => (time === null ? Infinity : Date.parse(`${time.replace(' ', 'T')}Z`));
const TENURES = USERS.map((u) => ({ user: u, from: msOf(u.created_at), to: msOf(u.deleted_at) }));

/** The users who were active at a time. */
function activeOn(ms) {
  return TENURES.filter((t) => t.from <= ms && ms < t.to).map((t) => t.user);
}

/**
 * The stored row of record `index` (0-based; its id is index + 1) of a folder seeded with
 * `count` records: every column of prescriptions.
 */
export function seedRecord(index, count) {
  const r = generator(index);
  // Filed in order over the whole span; the pharmacy's day is 08:30 to 21:00 Taipei time.
  const position = (index * DAYS) / count;
  const fileDay = Math.floor(position);
  const createdMs =
    firstDayMs + fileDay * DAY_MS + Math.floor((0.5 + (position - fileDay) * 12.5) * 3_600_000);
  const lag = Math.min(
    fileDay,
    r.weighted([
      [0, 80],
      [1, 12],
      [2, 5],
      [3, 3],
    ]),
  );
  const dispenseMs = firstDayMs + (fileDay - lag) * DAY_MS;
  const [hospital, departments] = r.pick(HOSPITALS);
  const gender = r.next() < 0.5 ? '男' : '女';
  const birthMs = Date.UTC(1935 + r.below(85), r.below(12), 1 + r.below(28));
  const creators = activeOn(createdMs);
  const creator = r.pick(creators);
  const lines = [];
  for (let n = 1 + r.below(4); n > 0; n--) {
    const [name, chinese] = r.pick(DRUGS);
    const [frequency, perDay] = r.pick(FREQUENCIES);
    const days = r.pick([3, 5, 7, 14, 28]);
    lines.push({
      name,
      chinese_name: chinese,
      dosage: r.pick(['1', '1', '0.5', '2']),
      frequency,
      days,
      total_quantity: String(days * perDay),
    });
  }
  const row = {
    dispense_date: isoDate(dispenseMs),
    confidence: r.next() < 0.05 ? null : Math.round((0.7 + r.next() * 0.29) * 1000) / 1000,
    hospital,
    department: r.pick(departments),
    doctor: r.pick(DOCTORS),
    issue_date: r.next() < 0.02 ? null : isoDate(dispenseMs - r.below(3) * DAY_MS),
    patient_name: r.weighted(SURNAMES) + r.pick(GIVEN),
    patient_gender: gender,
    patient_birth_date: isoDate(birthMs),
    patient_id_number: `${String.fromCharCode(65 + r.below(26))}${gender === '男' ? 1 : 2}${pad(r.below(1e8), 8)}`,
    prescription_no: `${pad(r.below(1e10), 10)}`,
    medications: JSON.stringify(lines),
    image_path: r.pick(IMAGE_NAMES),
    note: r.next() < 0.03 ? r.pick(NOTES) : null,
    paper_location:
      r.next() < 0.6 ? `${r.pick(['A', 'B', 'C'])}櫃-${isoDate(dispenseMs).slice(0, 7)}` : null,
    created_at: sqlTime(createdMs),
    updated_at: sqlTime(createdMs),
    deleted_at: null,
    created_by: creator.id,
    updated_by: creator.id,
    deleted_by: null,
  };
  const fate = r.next();
  if (fate < 0.04) {
    // Corrected later in the detail dialog, possibly by another pharmacist.
    const editedMs = createdMs + (1 + r.below(30)) * DAY_MS + r.below(3_600_000);
    row.updated_at = sqlTime(editedMs);
    row.updated_by = r.pick(activeOn(editedMs).length ? activeOn(editedMs) : creators).id;
    row.note = r.pick(NOTES);
  } else if (fate < 0.05) {
    const deletedMs = createdMs + (1 + r.below(10)) * DAY_MS;
    row.deleted_at = sqlTime(deletedMs);
    row.deleted_by = r.pick(activeOn(deletedMs).length ? activeOn(deletedMs) : creators).id;
  }
  return row;
}

export const RECORD_COLUMNS = Object.keys(seedRecord(0, 1));
