// Steps several page tests share: a wallet restored from words through the
// wizard (with its words check and first choices when it asks for them),
// and a QR picture of a code the program drew.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { shoot, SIZES, until } from "./harness.mjs";

export async function restoreThroughWizard(page, words, password) {
  await page.getByRole("button", { name: "I already have recovery words" }).click();
  await page.getByRole("heading", { name: "Restore your wallet" }).waitFor();
  await page.getByLabel("Word 1", { exact: true }).evaluate((input, text) => {
    const data = new DataTransfer();
    data.setData("text", text);
    input.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, words);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Choose a password").fill(password);
  await page.getByLabel("Type the password again").fill(password);
  await page.getByRole("button", { name: "Restore wallet" }).click();
  await until("the main view or a wizard step", async () =>
    (await page.getByRole("heading", { name: /Home|Write down your recovery words|A few choices/ }).count()) > 0,
  );
  if (await page.getByRole("heading", { name: "Write down your recovery words" }).count()) {
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Continue" }).click();
    const boxes = page.getByLabel(/^Word number \d+$/);
    await boxes.first().waitFor();
    for (let i = 0; i < (await boxes.count()); i++) {
      const n = Number((await boxes.nth(i).evaluate((input) => input.closest("label").textContent)).match(/\d+/)[0]);
      await boxes.nth(i).fill(words.split(" ")[n - 1]);
    }
    await page.getByRole("button", { name: "Check" }).click();
  }
  if (await page.getByRole("heading", { name: "A few choices" }).count()) await page.getByRole("button", { name: "Finish" }).click();
  await page.getByRole("heading", { name: "Home" }).waitFor();
}

// A PNG of a QR matrix (rows of booleans, true dark) with a quiet zone of
// four modules, each module `scale` pixels, drawn by ImageMagick.
export function qrPicture(matrix, file, scale = 8) {
  const quiet = 4;
  const size = matrix.length + 2 * quiet;
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = [];
    for (let x = 0; x < size; x++) row.push(matrix[y - quiet]?.[x - quiet] ? "1" : "0");
    rows.push(row.join(" "));
  }
  writeFileSync(`${file}.pbm`, `P1\n${size} ${size}\n${rows.join("\n")}\n`);
  execFileSync("convert", [`${file}.pbm`, "-scale", `${scale * 100}%`, file]);
  return file;
}

// The Advanced switch of the sidebar, set to `on`.
export async function setAdvanced(page, on) {
  const box = page.getByRole("checkbox", { name: /^Advanced/ });
  if ((await box.isChecked()) !== on) await box.click();
  await until("the mode switched", async () => (await box.isChecked()) === on);
}

// A screenshot at both sizes, the page left at the large one; `focus`, when
// given, is scrolled into view for each.
export async function shootBoth(page, name, focus = null) {
  await focus?.scrollIntoViewIfNeeded();
  await shoot(page, name);
  await page.setViewportSize(SIZES.small);
  await focus?.scrollIntoViewIfNeeded();
  await shoot(page, name);
  await page.setViewportSize(SIZES.large);
}
