// Draws the main contact sheet of the page tests' screenshots once they have
// run (scripts/test runs it after the release tests):
//   SOLVENBY_SHOTS=build/release/frontend/shots node frontend/tests/page/contact_sheet.mjs
import { contactSheetOfAll, SHOTS } from "./harness.mjs";

const sheet = contactSheetOfAll();
console.log(sheet ? `the screenshots are on ${sheet}` : `no screenshots in ${SHOTS}`);
