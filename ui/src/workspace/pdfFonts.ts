// Liberation Sans, taken into the page's assets at build time (see vite.config.ts) and read once,
// when the first PDF is exported.

import regularUrl from "liberation-sans/LiberationSans-Regular.ttf?url";
import boldUrl from "liberation-sans/LiberationSans-Bold.ttf?url";
import type { PdfFonts } from "./pdfExport";

let loading: Promise<PdfFonts> | null = null;

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`font ${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

export function loadPdfFonts(): Promise<PdfFonts> {
  loading ??= Promise.all([fetchBytes(regularUrl), fetchBytes(boldUrl)]).then(
    ([regular, bold]) => ({ regular, bold }),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
