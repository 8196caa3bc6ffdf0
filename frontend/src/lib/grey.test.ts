import { describe, expect, it } from "vitest";
import { scaledSize, toGrey } from "./grey";

describe("grey pictures for the scan commands", () => {
  it("weighs red, green and blue and cuts down", () => {
    const rgba = new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255, 1, 1, 1, 255, 10, 20, 30, 255]);
    // 76.245, 149.685, 29.07, 255, 1, 18.15
    expect([...toGrey(rgba, 3, 2)]).toEqual([76, 149, 29, 255, 1, 18]);
  });

  it("refuses pixels short of the picture's size", () => {
    expect(() => toGrey(new Uint8Array(7), 2, 1)).toThrow(RangeError);
  });

  it.each([
    [1920, 1080, 400, 400, 225],
    [1080, 1920, 480, 270, 480],
    [300, 200, 400, 300, 200],
    [4000, 3, 400, 400, 1],
    [0, 0, 400, 1, 1],
  ])("%i x %i under %i becomes %i x %i", (w, h, limit, sw, sh) => {
    expect(scaledSize(w, h, limit)).toEqual({ width: sw, height: sh });
  });
});
