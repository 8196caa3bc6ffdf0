/// <reference types="vitest/config" />
// The page's build: one script bundle, one style sheet, the fonts and the two
// coin pictures under assets/ with content hashes, the two font licence
// texts under licenses/, and index.html, which holds no inline script.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const require = createRequire(import.meta.url);

// The fonts' licence texts, taken from the installed font packages.
function fontLicences(): Plugin {
  const texts: Array<[string, string]> = [
    ["licenses/DM-Sans-OFL.txt", "@fontsource-variable/dm-sans/LICENSE"],
    ["licenses/DM-Mono-OFL.txt", "@fontsource/dm-mono/LICENSE"],
  ];
  return {
    name: "font-licences",
    apply: "build",
    generateBundle() {
      for (const [fileName, from] of texts) {
        const dir = require.resolve(from.split("/").slice(0, 2).join("/") + "/package.json");
        const source = readFileSync(dir.replace(/package\.json$/, "LICENSE"));
        this.emitFile({ type: "asset", fileName, source });
      }
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), fontLicences()],
  publicDir: false,
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
    // The page is one bundle by design, the five string tables included.
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        // The one style sheet is named after the page, like the bundle.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
