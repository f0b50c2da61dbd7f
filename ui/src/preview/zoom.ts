// The image viewer's view state and the maths of fitting, zooming about a point and turning.
export interface ViewState {
  scale: number;
  x: number; // offset of the image centre from the stage centre, in stage pixels
  y: number;
  rotation: 0 | 90 | 180 | 270;
  fit: boolean;
}

export interface Size {
  width: number;
  height: number;
}

export const MIN_SCALE = 0.05;
export const MAX_SCALE = 40;
export const KEY_ZOOM = 1.25;
export const PAN_STEP = 48;
const WHEEL_RATE = -0.0022;
const LINE_PIXELS = 16;

const clampScale = (scale: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));

// Never enlarges past natural size; width and height trade places when the image is on its side.
export function fitScale(stage: Size, image: Size, rotation: ViewState["rotation"]): number {
  const sideways = rotation === 90 || rotation === 270;
  const w = sideways ? image.height : image.width;
  const h = sideways ? image.width : image.height;
  if (w <= 0 || h <= 0) return 1;
  return Math.min(1, stage.width / w, stage.height / h);
}

export const fitted = (stage: Size, image: Size, rotation: ViewState["rotation"] = 0): ViewState => ({
  scale: fitScale(stage, image, rotation),
  x: 0,
  y: 0,
  rotation,
  fit: true,
});

// `point` is relative to the stage centre; it stays over the same image pixel.
export function zoomAbout(state: ViewState, factor: number, point: { x: number; y: number }): ViewState {
  const scale = clampScale(state.scale * factor);
  const ratio = scale / state.scale;
  return { ...state, scale, x: point.x - (point.x - state.x) * ratio, y: point.y - (point.y - state.y) * ratio, fit: false };
}

// The wheel's zoom factor; deltaMode 1 counts lines, 2 pages of the stage's height.
export function wheelFactor(deltaY: number, deltaMode: number, stageHeight: number): number {
  const pixels = deltaMode === 1 ? deltaY * LINE_PIXELS : deltaMode === 2 ? deltaY * stageHeight : deltaY;
  return Math.exp(WHEEL_RATE * pixels);
}

export function rotated(state: ViewState, stage: Size, image: Size): ViewState {
  const rotation = ((state.rotation + 90) % 360) as ViewState["rotation"];
  return state.fit ? fitted(stage, image, rotation) : { ...state, rotation };
}

export const actualSize = (state: ViewState, point = { x: 0, y: 0 }): ViewState => zoomAbout(state, 1 / state.scale, point);
