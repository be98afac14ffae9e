import {
  clampScale,
  fitSize,
  normalizeRotation,
  plainNumber,
  rotationFitFactor,
  stageTransform,
  zoomAround,
  zoomPercent,
  type ViewerState,
} from './viewer-geometry';

const START: ViewerState = { scale: 1, tx: 0, ty: 0, rotation: 0 };

function presses(state: ViewerState, factor: number, count: number): ViewerState[] {
  const seen: ViewerState[] = [];
  for (let i = 0; i < count; i++) {
    state = zoomAround(state, factor, 0, 0);
    seen.push(state);
  }
  return seen;
}

describe('zoom buttons from 100%', () => {
  it('zoom in ten times to 800%, and an eleventh press changes nothing, pan included', () => {
    const ten = presses(START, 1.25, 10);
    expect(ten.map((s) => zoomPercent(s.scale))).toEqual([
      125, 156, 195, 244, 305, 381, 477, 596, 745, 800,
    ]);
    const panned = { ...ten[9], tx: 37.5, ty: -12 };
    expect(zoomAround(panned, 1.25, 0, 0)).toBe(panned);
    expect(zoomAround(panned, 1.25, 100, 50)).toBe(panned);
  });

  it('zoom out eight times to 20%, and a ninth changes nothing', () => {
    const eight = presses(START, 1 / 1.25, 8);
    expect(eight.map((s) => zoomPercent(s.scale))).toEqual([80, 64, 51, 41, 33, 26, 21, 20]);
    expect(zoomAround({ ...eight[7], tx: 5 }, 1 / 1.1, -3, 4)).toEqual({ ...eight[7], tx: 5 });
  });
});

describe('zoomAround keeps the image point under the zoom point', () => {
  it.each([
    // state, factor, point
    [{ scale: 1, tx: 0, ty: 0, rotation: 0 }, 1.1, 200, -100],
    [{ scale: 2.5, tx: -40, ty: 30, rotation: 90 }, 1 / 1.1, -150, 75],
    [{ scale: 7.9, tx: 10, ty: 10, rotation: 270 }, 1.25, 50, 50], // clamped to 8 on the way
  ])('from %j by %d about (%d, %d)', (state, factor, px, py) => {
    const next = zoomAround(state, factor, px, py);
    // The stage point drawn at (px, py) before: (p - t) / scale (turning aside, it is linear).
    const before = [(px - state.tx) / state.scale, (py - state.ty) / state.scale];
    const after = [(px - next.tx) / next.scale, (py - next.ty) / next.scale];
    expect(after[0]).toBeCloseTo(before[0], 9);
    expect(after[1]).toBeCloseTo(before[1], 9);
    expect(next.rotation).toBe(state.rotation);
    expect(next.scale).toBe(clampScale(state.scale * factor));
  });
});

describe('clampScale', () => {
  it.each([
    [0.1, 0.2],
    [0.2, 0.2],
    [1, 1],
    [8, 8],
    [9.5, 8],
  ])('%d gives %d', (scale, clamped) => expect(clampScale(scale)).toBe(clamped));
});

describe('normalizeRotation', () => {
  it.each([
    [0, 90, 90],
    [270, 90, 0],
    [0, -90, 270],
    [90, -180, 270],
    [0, -450, 270],
    [180, 720, 180],
    [-90, 0, 270],
  ])('%d turned by %d is %d', (rotation, change, result) =>
    expect(normalizeRotation(rotation, change)).toBe(result),
  );

  it('four clockwise quarter turns return to 0', () => {
    let rotation = 0;
    for (let i = 0; i < 4; i++) {
      rotation = normalizeRotation(rotation, 90);
    }
    expect(rotation).toBe(0);
  });
});

describe('fitSize', () => {
  it.each([
    ['portrait into landscape', [800, 600, 3000, 4000], { width: 450, height: 600 }],
    ['landscape into landscape', [800, 600, 4000, 2000], { width: 800, height: 400 }],
    ['small image grows', [800, 600, 80, 60], { width: 800, height: 600 }],
    ['zero viewport width', [0, 600, 3000, 4000], { width: 0, height: 0 }],
    ['zero natural height', [800, 600, 3000, 0], { width: 0, height: 0 }],
    ['negative side', [800, -1, 3000, 4000], { width: 0, height: 0 }],
  ] as const)('%s', (_name, [vw, vh, nw, nh], size) =>
    expect(fitSize(vw, vh, nw, nh)).toEqual(size),
  );
});

describe('rotationFitFactor', () => {
  it.each([
    ['portrait turned by 90 fills 800 by 600', [800, 600, 450, 600, 90], 4 / 3],
    ['and by 270 alike', [800, 600, 450, 600, 270], 4 / 3],
    ['a landscape fit turned shrinks', [800, 600, 800, 400, 90], 0.75],
    ['upright', [800, 600, 450, 600, 0], 1],
    ['upside down', [800, 600, 450, 600, 180], 1],
    ['no image yet', [800, 600, 0, 0, 90], 1],
    ['no viewport yet', [0, 0, 450, 600, 90], 1],
  ] as const)('%s', (_name, [vw, vh, fw, fh, rotation], factor) =>
    expect(rotationFitFactor(vw, vh, fw, fh, rotation)).toBeCloseTo(factor, 12),
  );

  it('makes the turned 3000 by 4000 image fill the 800 by 600 viewport', () => {
    const fit = fitSize(800, 600, 3000, 4000);
    const factor = rotationFitFactor(800, 600, fit.width, fit.height, 90);
    expect(factor).toBeCloseTo(1.3333333, 6);
    // Turned on its side the fitted image is 600 wide and 450 high.
    expect(fit.height * factor).toBeCloseTo(800, 9);
    expect(fit.width * factor).toBeCloseTo(600, 9);
  });
});

describe('the stage transform text', () => {
  it.each([
    [{ scale: 1, tx: 0, ty: 0, rotation: 0 }, 1, 'translate(0px, 0px) rotate(0deg) scale(1)'],
    [
      { scale: 2, tx: -12.5, ty: 30, rotation: 90 },
      1.5,
      'translate(-12.5px, 30px) rotate(90deg) scale(3)',
    ],
    [
      { scale: 1, tx: 1e-7, ty: -2e-9, rotation: 270 },
      1,
      'translate(0.0000001px, -0.000000002px) rotate(270deg) scale(1)',
    ],
  ])('of %j with fit factor %d', (state, factor, text) =>
    expect(stageTransform(state, factor)).toBe(text),
  );

  it('never writes exponents', () => {
    expect(plainNumber(-1e-21)).toBe('0');
    expect(plainNumber(1.5e-10)).toBe('0.00000000015');
  });
});

describe('zoomPercent', () => {
  it.each([
    [1, 100],
    [0.125, 13], // halves upwards
    [0.2, 20],
  ])('of %d is %d', (scale, percent) => expect(zoomPercent(scale)).toBe(percent));
});
