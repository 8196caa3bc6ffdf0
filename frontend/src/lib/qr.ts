// A QR matrix drawn as one SVG path: (n + 8) units a side, a quiet zone of
// four units around the modules, dark runs of a row as one rectangle each.
export function qrPath(matrix: readonly (readonly boolean[])[]): { size: number; path: string } {
  const n = matrix.length;
  let path = "";
  matrix.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      if (!row[x]) {
        x++;
        continue;
      }
      const start = x;
      while (x < row.length && row[x]) x++;
      path += `M${start + 4} ${y + 4}h${x - start}v1h-${x - start}z`;
    }
  });
  return { size: n + 8, path };
}
