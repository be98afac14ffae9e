import { TestBed } from '@angular/core/testing';
import { existsSync } from 'node:fs';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  makeToken,
  ok,
  RECOGNIZE_PATH,
  SAMPLE_RECOGNITION,
  startFakePlatform,
  TEAMS_PATH,
  useFetchFormData,
  type FakePlatform,
  type PlatformAnswer,
} from '../../e2e/support/fake-platform';
import { useDevhost } from '../../e2e/support/host-spec';
import { ENVIRONMENT } from '../environments/environment';
import { AUTH_EXPIRED_MESSAGE, NETWORK_ERROR_MESSAGE } from '../recognition/api.service';
import { AuthService, NO_TEAM_MESSAGE } from '../recognition/auth.service';
import { SettingsService } from '../settings/settings.service';
import { toFormModel } from '../shared/form/form-model';
import { invoke } from '../shared/invoke';
import {
  NO_IMAGES_NOTICE,
  NOT_SIGNED_IN_ERROR,
  OcrJobService,
  RUNNING_NOTICE,
  SIGN_IN_REFUSED_ERROR,
  UPLOAD_FAILED_PREFIX,
  type IntakeFile,
  type OcrJob,
} from './ocr-job.service';

function file(name: string, text = name): IntakeFile {
  const bytes = new TextEncoder().encode(text);
  return { name, arrayBuffer: async () => bytes.slice().buffer };
}

function deferred<T = void>(): { promise: Promise<T>; resolve(value: T): void } {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const statuses = (job: OcrJob | null) => job?.images.map((image) => image.status);

describe('OcrJobService against the loopback host and the platform', () => {
  const host = useDevhost();
  useFetchFormData();
  let platform: FakePlatform;
  const env = { apiBaseUrl: '', apiKey: '', feedbackUrl: '' };

  beforeAll(async () => {
    platform = await startFakePlatform();
    env.apiBaseUrl = platform.url;
    env.apiKey = platform.apiKey;
  });
  afterAll(() => platform.close());

  let job: OcrJobService;
  let auth: AuthService;

  async function setUp(cloud: boolean, signedIn: boolean): Promise<void> {
    TestBed.resetTestingModule();
    TestBed.configureTestingModule({ providers: [{ provide: ENVIRONMENT, useValue: env }] });
    job = TestBed.inject(OcrJobService);
    auth = TestBed.inject(AuthService);
    await TestBed.inject(SettingsService).save({ pharmacy_name: '', cloud_mode: cloud });
    await auth.clearToken();
    if (signedIn) {
      await auth.login('pharmacy', 'secret');
    }
    platform.reset();
  }

  async function storedToken(): Promise<unknown> {
    const rid = await invoke<number>('plugin:store|load', { path: 'auth.json' });
    return (await invoke<[unknown, boolean]>('plugin:store|get', { rid, key: 'auth_token' }))[0];
  }

  const imagesDir = () => join(host().dataDir, 'images');
  const inboxDir = () => join(host().dataDir, 'inbox');
  const recognitions = () => platform.requests.filter((r) => r.path === RECOGNIZE_PATH);

  /** Answers the n-th recognition request (from 0) with `answer`, the others by the contract. */
  function answerRecognition(
    answers: Record<number, () => PlatformAnswer | Promise<PlatformAnswer>>,
  ) {
    let n = 0;
    platform.answer(RECOGNIZE_PATH, () => {
      const special = answers[n++];
      return special ? special() : ok([SAMPLE_RECOGNITION]);
    });
  }

  async function finished(): Promise<OcrJob> {
    await vi.waitFor(() => expect(job.job()?.status).not.toBe('running'), { timeout: 15_000 });
    return job.job()!;
  }

  it('with cloud recognition off, copies three files and is done before the start returns', async () => {
    await setUp(false, false);
    const seen: OcrJob[] = [];
    const publish = job.publish.bind(job);
    vi.spyOn(job, 'publish').mockImplementation((batch) => {
      publish(batch);
      seen.push(job.job()!);
    });

    expect(await job.startJob([file('a.JPG', 'A'), file('b.png', 'B'), file('c.webp', 'C')])).toBe(
      true,
    );
    const batch = job.job()!;
    expect(batch).toMatchObject({ status: 'done', total: 3, completed: 3, error: null });
    expect(
      batch.images.map(({ index, filename, status, draft, warnings, error }) => ({
        index,
        filename,
        status,
        draft,
        warnings,
        error,
      })),
    ).toEqual(
      ['a.JPG', 'b.png', 'c.webp'].map((filename, index) => ({
        index,
        filename,
        status: 'done',
        draft: null,
        warnings: [],
        error: null,
      })),
    );
    expect(job.uploading()).toBe(false);
    expect(platform.requests).toHaveLength(0);

    // Once at the start, twice per image, once at the end; every value a fresh copy.
    expect(seen).toHaveLength(8);
    expect(new Set(seen).size).toBe(8);
    expect(new Set(seen.map((s) => s.images[0])).size).toBe(8);
    expect(seen.map((s) => s.completed)).toEqual([0, 0, 1, 1, 2, 2, 3, 3]);

    const extensions = ['.jpg', '.png', '.webp'];
    for (const [i, image] of batch.images.entries()) {
      expect(image.image_path).toMatch(new RegExp(`^[0-9a-f]{32}\\${extensions[i]}$`));
      expect(await readFile(join(imagesDir(), image.image_path), 'utf8')).toBe('ABC'[i]);
    }
  });

  it('refuses a start while another copies, leaving the banner as it was', async () => {
    await setUp(false, false);
    const held = deferred<ArrayBuffer>();
    const first = job.startJob([{ name: 'slow.jpg', arrayBuffer: () => held.promise }]);
    expect(job.uploading()).toBe(true);
    job.notice.set('之前的訊息');
    expect(await job.startJob([file('b.jpg')])).toBe(false);
    expect(job.notice()).toBe('之前的訊息');
    held.resolve(new TextEncoder().encode('x').buffer);
    expect(await first).toBe(true);
    expect(job.job()?.images.map((i) => i.filename)).toEqual(['slow.jpg']);
  });

  it('refuses a start while a batch runs, and starts again once it ended', async () => {
    await setUp(true, true);
    const release = deferred();
    answerRecognition({ 0: async () => (await release.promise, ok([SAMPLE_RECOGNITION])) });
    expect(await job.startJob([file('a.jpg')])).toBe(true);
    expect(job.job()?.status).toBe('running');
    expect(await job.startJob([file('b.jpg')])).toBe(false);
    expect(job.notice()).toBe(RUNNING_NOTICE);
    release.resolve();
    await finished();
    expect(await job.startJob([file('b.jpg')])).toBe(true);
    expect(job.notice()).toBeNull();
    await finished();
  });

  it('fails the start on a file the web view cannot read: banner, no batch, copies kept', async () => {
    await setUp(false, false);
    const before = existsSync(imagesDir()) ? (await readdir(imagesDir())).length : 0;
    const unreadable: IntakeFile = {
      name: 'b.jpg',
      arrayBuffer: () => Promise.reject(new DOMException('the file went away', 'NotReadableError')),
    };
    expect(await job.startJob([file('a.jpg'), unreadable])).toBe(false);
    expect(job.notice()).toBe(`${UPLOAD_FAILED_PREFIX}NotReadableError: the file went away`);
    expect(job.job()).toBeNull();
    expect(job.uploading()).toBe(false);
    expect((await readdir(imagesDir())).length).toBe(before + 1);
  });

  describe('inbox names', () => {
    beforeEach(async () => {
      await setUp(false, false);
      await mkdir(inboxDir(), { recursive: true });
    });

    it('skip one that cannot be read, keep the indexes consecutive and empty the inbox of the rest', async () => {
      await writeFile(join(inboxDir(), 'p1.jpg'), 'one');
      await mkdir(join(inboxDir(), 'p2.jpg')); // listed, but no file to read
      await writeFile(join(inboxDir(), 'p3.PNG'), 'three');

      expect(await job.startJob([], ['p1.jpg', 'p2.jpg', 'p3.PNG'])).toBe(true);
      const images = job.job()!.images;
      expect(images.map((i) => [i.index, i.filename])).toEqual([
        [0, 'p1.jpg'],
        [1, 'p3.PNG'],
      ]);
      expect(images[1].image_path).toMatch(/^[0-9a-f]{32}\.png$/);
      expect(await readFile(join(imagesDir(), images[1].image_path), 'utf8')).toBe('three');
      expect(await readdir(inboxDir())).toEqual(['p2.jpg']);
      expect(job.notice()).toBeNull();
    });

    it('that all fail leave the previous batch, its form models and the selected tab alone', async () => {
      await job.startJob([file('a.jpg'), file('b.jpg')]);
      const previous = job.job();
      const model = job.getForm(1, () => toFormModel());
      job.markSaved(0, 41);
      job.activeIndex.set(1);

      expect(await job.startJob([], ['missing.jpg', '../escape.jpg'])).toBe(false);
      expect(job.notice()).toBe(NO_IMAGES_NOTICE);
      expect(job.job()).toBe(previous);
      expect(job.getForm(1, () => toFormModel())).toBe(model);
      expect(job.savedIds().get(0)).toBe(41);
      expect(job.activeIndex()).toBe(1);
    });
  });

  describe('with cloud recognition on', () => {
    it('without a sign-in fails the batch before any image, the copies already written', async () => {
      await setUp(true, false);
      expect(await job.startJob([file('a.jpg'), file('b.jpg')])).toBe(true);
      const batch = await finished();
      expect(batch).toMatchObject({ status: 'error', error: NOT_SIGNED_IN_ERROR, completed: 0 });
      expect(statuses(batch)).toEqual(['pending', 'pending']);
      for (const image of batch.images) {
        expect(existsSync(join(imagesDir(), image.image_path))).toBe(true);
      }
      expect(platform.requests).toHaveLength(0);
    });

    it('removes an expired token from its store before failing the same way', async () => {
      await setUp(true, false);
      const rid = await invoke<number>('plugin:store|load', { path: 'auth.json' });
      await invoke('plugin:store|set', {
        rid,
        key: 'auth_token',
        value: makeToken({ exp: Date.now() / 1000 - 60 }),
      });
      await invoke('plugin:store|save', { rid });
      await auth.load();
      expect(auth.tokenStatus()).toBe('expired');

      await job.startJob([file('a.jpg')]);
      const batch = await finished();
      expect(batch).toMatchObject({ status: 'error', error: NOT_SIGNED_IN_ERROR, completed: 0 });
      expect(auth.token()).toBeNull();
      expect(await storedToken()).toBeNull();
      expect(platform.requests).toHaveLength(0);
    });

    it('fails for an account without a team and keeps the token', async () => {
      await setUp(true, true);
      const token = auth.token();
      platform.answer(TEAMS_PATH, () => ok({ teams: [] }));
      await job.startJob([file('a.jpg')]);
      const batch = await finished();
      expect(batch).toMatchObject({ status: 'error', error: NO_TEAM_MESSAGE, completed: 0 });
      expect(statuses(batch)).toEqual(['pending']);
      expect(auth.token()).toBe(token);
      expect(await storedToken()).toBe(token);
      expect(recognitions()).toHaveLength(0);
    });

    it('drops the token when the team lookup finds the sign-in refused', async () => {
      await setUp(true, true);
      platform.answer(TEAMS_PATH, () => ({ status: 401, body: {} }));
      await job.startJob([file('a.jpg')]);
      const batch = await finished();
      expect(batch).toMatchObject({ status: 'error', error: AUTH_EXPIRED_MESSAGE });
      expect(auth.token()).toBeNull();
      expect(await storedToken()).toBeNull();
    });

    it('reads each image back only after the previous reply, and keeps the pharmacist’s fields out of drafts', async () => {
      await setUp(true, true);
      const order: string[] = [];
      const realFetch = globalThis.fetch;
      const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
        const url = String(input);
        if (url.includes('/ipc/plugin%3Afs%7Cread_file')) {
          order.push(`read ${JSON.parse(String(init?.body)).path}`);
        }
        return realFetch(input, init);
      });
      let n = 0;
      platform.answer(RECOGNIZE_PATH, (request) => {
        const image = request.parts!.find((part) => part.name === 'image')!;
        order.push(`reply ${n++} ${image.data.toString()}`);
        return ok([
          {
            ...SAMPLE_RECOGNITION,
            confidence: 0.5,
            dispense_date: '2024-01-01',
            note: '備註',
            paper_location: '櫃 A',
            common: { ...SAMPLE_RECOGNITION.common, note: 'x', dispense_date: '2024-01-01' },
          },
        ]);
      });
      try {
        await job.startJob([file('a.jpg', 'first'), file('b.jpg', 'second')]);
        const batch = await finished();
        const [a, b] = batch.images.map((image) => image.image_path);
        expect(order).toEqual([
          `read images/${a}`,
          'reply 0 first',
          `read images/${b}`,
          'reply 1 second',
        ]);
        expect(batch).toMatchObject({ status: 'done', completed: 2, error: null });
        for (const image of batch.images) {
          expect(image.status).toBe('done');
          expect(image.draft).toMatchObject({ hospital: '臺大醫院', patient_name: '陳小美' });
          for (const key of ['dispense_date', 'note', 'paper_location', 'image_path']) {
            expect(image.draft).not.toHaveProperty(key);
          }
          expect(image.warnings).toEqual(['辨識信心偏低（50%），建議重新拍攝或仔細核對']);
        }
        const sent = recognitions()[0];
        expect(sent.headers['auth-token']).toBe(auth.token());
        expect(sent.parts!.find((p) => p.name === 'data[team_id]')?.data.toString()).toBe('12');
      } finally {
        spy.mockRestore();
      }
    });

    it('marks an image whose request never reached the platform and goes on', async () => {
      await setUp(true, true);
      const realFetch = globalThis.fetch;
      let n = 0;
      const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
        const url = String(input);
        // The second recognition goes to a port where nothing listens: a refused connection.
        if (url.endsWith(RECOGNIZE_PATH) && n++ === 1) {
          return realFetch(url.replace(platform.url, 'http://127.0.0.1:1'), init);
        }
        return realFetch(input, init);
      });
      try {
        await job.startJob([file('a.jpg'), file('b.jpg'), file('c.jpg')]);
        const batch = await finished();
        expect(batch).toMatchObject({ status: 'done', completed: 3, error: null });
        expect(statuses(batch)).toEqual(['done', 'error', 'done']);
        expect(batch.images[1]).toMatchObject({ error: NETWORK_ERROR_MESSAGE, draft: null });
        expect(recognitions()).toHaveLength(2);
      } finally {
        spy.mockRestore();
      }
    });

    it('stops at a sign-in refused on the second of four images, and signs out', async () => {
      await setUp(true, true);
      answerRecognition({ 1: () => ({ status: 401, body: {} }) });
      await job.startJob(['a', 'b', 'c', 'd'].map((n) => file(`${n}.jpg`)));
      const batch = await finished();
      expect(batch).toMatchObject({ status: 'error', error: SIGN_IN_REFUSED_ERROR, completed: 2 });
      expect(statuses(batch)).toEqual(['done', 'error', 'pending', 'pending']);
      expect(batch.images[1].error).toBe(AUTH_EXPIRED_MESSAGE);
      expect(recognitions()).toHaveLength(2);
      expect(auth.token()).toBeNull();
      await vi.waitFor(async () => expect(await storedToken()).toBeNull());
    });

    it('does not follow a change of the setting while the batch runs', async () => {
      await setUp(true, true);
      const release = deferred();
      answerRecognition({ 0: async () => (await release.promise, ok([SAMPLE_RECOGNITION])) });
      await job.startJob([file('a.jpg'), file('b.jpg')]);
      await TestBed.inject(SettingsService).save({ pharmacy_name: '', cloud_mode: false });
      release.resolve();
      const batch = await finished();
      expect(batch.images.map((i) => i.draft?.hospital)).toEqual(['臺大醫院', '臺大醫院']);
      expect(recognitions()).toHaveLength(2);
    });
  });

  it('keeps form models and stored ids for the batch, and clears them with the next one', async () => {
    await setUp(false, false);
    await job.startJob([file('a.jpg'), file('b.jpg')]);
    const build = vi.fn(() => toFormModel());
    const model = job.getForm(0, build);
    expect(job.getForm(0, build)).toBe(model);
    expect(build).toHaveBeenCalledTimes(1);

    const before = job.savedIds();
    job.markSaved(1, 7);
    expect(job.savedIds()).not.toBe(before);
    expect([...job.savedIds()]).toEqual([[1, 7]]);
    job.activeIndex.set(1);

    await job.startJob([file('c.jpg')]);
    expect(job.savedIds().size).toBe(0);
    expect(job.activeIndex()).toBe(0);
    expect(job.getForm(0, build)).not.toBe(model);

    job.activeIndex.set(0);
    job.notice.set('x');
    job.reset();
    expect([job.job(), job.notice(), job.savedIds().size]).toEqual([null, null, 0]);
  });
});
