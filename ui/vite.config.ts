import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The program's version lives in one place: the top-level CMake project() call.
function projectVersion(): string {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const match = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!match) throw new Error("project version not found in CMakeLists.txt");
  return match[1];
}

// The PDF export embeds Liberation Sans from the system's fonts (Debian's fonts-liberation2); the
// build copies the two files among the page's assets.
const LIBERATION_SANS = "/usr/share/fonts/truetype/liberation2";

export default defineConfig({
  base: "./",
  resolve: { alias: { "liberation-sans": LIBERATION_SANS } },
  // The dev server and the tests read the fonts from outside the project folder too.
  server: { fs: { allow: [fileURLToPath(new URL(".", import.meta.url)), LIBERATION_SANS] } },
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  esbuild: { jsx: "automatic" },
  build: { outDir: "dist", assetsInlineLimit: 0, sourcemap: false, target: "es2022" },
  test: { environment: "jsdom", globals: true, include: ["src/**/*.test.{ts,tsx}"] },
});
