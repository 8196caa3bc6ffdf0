// The picture commands' body: one grey byte a pixel, rows top to bottom.

// Grey levels of RGBA pixels: (299 R + 587 G + 114 B) / 1000, cut down.
export function toGrey(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number): Uint8Array {
  const count = width * height;
  if (rgba.length < count * 4) throw new RangeError("picture smaller than its size");
  const out = new Uint8Array(count);
  for (let i = 0; i < count; i++) {
    const r = rgba[i * 4] ?? 0;
    const g = rgba[i * 4 + 1] ?? 0;
    const b = rgba[i * 4 + 2] ?? 0;
    out[i] = Math.floor((299 * r + 587 * g + 114 * b) / 1000);
  }
  return out;
}

// The size a picture is scaled to so its longer side is at most `limit`:
// never enlarged, each side at least one pixel.
export function scaledSize(width: number, height: number, limit: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= limit) return { width: Math.max(1, width), height: Math.max(1, height) };
  const f = limit / longer;
  return { width: Math.max(1, Math.round(width * f)), height: Math.max(1, Math.round(height * f)) };
}

export const CAMERA_LIMIT = 400;
export const PICTURE_LIMIT = 480;
