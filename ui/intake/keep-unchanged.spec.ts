import type { OcrJobImage } from './ocr-job.service';
import { keepUnchanged } from './prescription-intake.component';

const draft = { hospital: '臺大醫院' } as OcrJobImage['draft'];

function image(index: number, changes: Partial<OcrJobImage> = {}): OcrJobImage {
  return {
    index,
    filename: `slip-${index}.jpg`,
    image_path: `${'a'.repeat(31)}${index}.jpg`,
    status: 'done',
    draft,
    warnings: ['辨識信心偏低'],
    error: null,
    ...changes,
  };
}

/** What the job publishes: every image record copied, as it does at each step. */
const republish = (images: OcrJobImage[]) =>
  images.map((one) => ({ ...one, warnings: [...one.warnings] }));

describe('keepUnchanged', () => {
  it('keeps the shown record of every image a new publication leaves as it was', () => {
    const shown = [image(0), image(1), image(2, { status: 'processing' })];
    const kept = keepUnchanged(republish(shown), shown);
    kept.forEach((one, i) => expect(one).toBe(shown[i]));
  });

  it.each<[string, Partial<OcrJobImage>]>([
    ['its status', { status: 'error' }],
    ['its error', { error: '連不到伺服器，請確認網路連線後再試' }],
    ['its draft', { draft: { ...draft! } }],
    ['a warning', { warnings: ['出生日期格式不符'] }],
    ['the number of warnings', { warnings: [] }],
    ['its image file (a new batch at the same place)', { image_path: 'b'.repeat(32) + '.png' }],
    ['its file name', { filename: 'other.jpg' }],
  ])('hands on the new record when %s changed, and only for that image', (_, changes) => {
    const shown = [image(0), image(1)];
    const published = republish(shown);
    published[1] = { ...published[1], ...changes };
    const kept = keepUnchanged(published, shown);
    expect(kept[0]).toBe(shown[0]);
    expect(kept[1]).toBe(published[1]);
  });

  it('takes images beyond those shown as they come', () => {
    const published = [image(0), image(1)];
    expect(keepUnchanged(published, [])).toEqual(published);
    expect(keepUnchanged(published, [])[1]).toBe(published[1]);
  });
});
