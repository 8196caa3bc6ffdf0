// Draws the main contact sheet of the page tests' screenshots, once they
// have all run (ctest runs it after them, as their fixture's cleanup).
import { contactSheetOfAll, SHOTS } from "./harness.mjs";

const sheet = contactSheetOfAll();
console.log(sheet ? `the screenshots are on ${sheet}` : `no screenshots in ${SHOTS}`);
