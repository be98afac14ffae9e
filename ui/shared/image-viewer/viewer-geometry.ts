/**
 * The view geometry of the image viewer as pure functions: zoom limits, zooming about a point,
 * quarter turns and fitting the image (turned or not) into the viewport.
 */

/** The user's view: zoom, pan in screen pixels (right and down positive), clockwise turn. */
export interface ViewerState {
  scale: number;
  tx: number;
  ty: number;
  rotation: number;
}

export interface Size {
  width: number;
  height: number;
}

export const MIN_SCALE = 0.2;
export const MAX_SCALE = 8;

export function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

/**
 * The state zoomed by `factor` about (px, py), a point relative to the viewport's centre: the
 * image point under it stays in place. At a limit the state comes back unchanged, pan included.
 */
export function zoomAround(
  state: ViewerState,
  factor: number,
  px: number,
  py: number,
): ViewerState {
  const scale = clampScale(state.scale * factor);
  if (scale === state.scale) {
    return state;
  }
  const r = scale / state.scale;
  return {
    scale,
    tx: px - (px - state.tx) * r,
    ty: py - (py - state.ty) * r,
    rotation: state.rotation,
  };
}

/** One of 0, 90, 180 and 270, for any whole number of quarter turns either way. */
export function normalizeRotation(rotation: number, change: number): number {
  return (((rotation + change) % 360) + 360) % 360;
}

/** The size of the image fitted whole into the viewport; 0 by 0 while any side is unknown. */
export function fitSize(
  viewportWidth: number,
  viewportHeight: number,
  naturalWidth: number,
  naturalHeight: number,
): Size {
  if (viewportWidth <= 0 || viewportHeight <= 0 || naturalWidth <= 0 || naturalHeight <= 0) {
    return { width: 0, height: 0 };
  }
  const k = Math.min(viewportWidth / naturalWidth, viewportHeight / naturalHeight);
  return { width: naturalWidth * k, height: naturalHeight * k };
}

/** The extra scale at which the fitted image, turned on its side, fits whole again. */
export function rotationFitFactor(
  viewportWidth: number,
  viewportHeight: number,
  fitWidth: number,
  fitHeight: number,
  rotation: number,
): number {
  if (
    rotation % 180 === 0 ||
    viewportWidth <= 0 ||
    viewportHeight <= 0 ||
    fitWidth <= 0 ||
    fitHeight <= 0
  ) {
    return 1;
  }
  return Math.min(viewportWidth / fitHeight, viewportHeight / fitWidth);
}

/** A number as CSS takes it: never in exponent notation. */
export function plainNumber(value: number): string {
  const text = String(value);
  if (!/e/i.test(text)) {
    return text;
  }
  const fixed = value.toFixed(20).replace(/\.?0+$/, '');
  return fixed === '-0' ? '0' : fixed;
}

export function stageTransform(state: ViewerState, fitFactor: number): string {
  const s = state.scale * fitFactor;
  return (
    `translate(${plainNumber(state.tx)}px, ${plainNumber(state.ty)}px) ` +
    `rotate(${plainNumber(state.rotation)}deg) scale(${plainNumber(s)})`
  );
}

/** Percent of the user's zoom, rounded to whole numbers, halves upwards. */
export function zoomPercent(scale: number): number {
  return Math.floor(scale * 100 + 0.5);
}
