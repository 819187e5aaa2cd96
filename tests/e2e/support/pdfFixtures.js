// PDFs for the attach tests, written at run time: pages of real text, and "scanned" pages that
// hold only a picture of text (a text page rendered by Poppler's pdftoppm), so the program finds no
// native text there and has to read it with OCR.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const escape = (text) => text.replace(/[\\()]/g, (c) => `\\${c}`);

/** A PDF of Letter pages; a page is { lines: [text…] } or { image: { width, height, gray } }. */
export function writePdf(path, pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const pageTree = add(null);
  const font = add(Buffer.from("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  const kids = [];
  for (const page of pages) {
    const resources = [`/Font << /F1 ${font} 0 R >>`];
    let content;
    if (page.image) {
      const { width, height, gray } = page.image;
      const data = deflateSync(gray);
      const image = add(
        Buffer.concat([
          Buffer.from(
            `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceGray ` +
              `/BitsPerComponent 8 /Filter /FlateDecode /Length ${data.length} >>\nstream\n`,
          ),
          data,
          Buffer.from("\nendstream"),
        ]),
      );
      resources.push(`/XObject << /Im1 ${image} 0 R >>`);
      content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    } else {
      content = `BT /F1 28 Tf 60 700 Td ${page.lines.map((line) => `(${escape(line)}) Tj 0 -40 Td`).join(" ")} ET`;
    }
    const stream = add(Buffer.from(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`));
    kids.push(
      add(
        Buffer.from(
          `<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [0 0 612 792] /Resources << ${resources.join(" ")} >> /Contents ${stream} 0 R >>`,
        ),
      ),
    );
  }
  objects[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${pageTree} 0 R >>`);
  objects[pageTree - 1] = Buffer.from(`<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`);

  const parts = [Buffer.from("%PDF-1.4\n")];
  const offsets = [];
  let size = parts[0].length;
  objects.forEach((body, i) => {
    offsets.push(size);
    const object = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from("\nendobj\n")]);
    parts.push(object);
    size += object.length;
  });
  const xref = [`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`, ...offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`)];
  parts.push(Buffer.from(`${xref.join("")}trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${size}\n%%EOF\n`));
  writeFileSync(path, Buffer.concat(parts));
}

/** A picture of a page of these lines, as Poppler renders it (gray, 100 dots per inch). */
export function scannedPage(lines) {
  const folder = mkdtempSync(join(tmpdir(), "tolvane-scan-"));
  const source = join(folder, "page.pdf");
  writePdf(source, [{ lines }]);
  execFileSync("pdftoppm", ["-gray", "-r", "100", "-singlefile", source, join(folder, "page")]);
  const pgm = readFileSync(join(folder, "page.pgm"));
  // "P5\n<width> <height>\n255\n" and the bytes of the rows.
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString("latin1"));
  if (!header) throw new Error("pdftoppm wrote no gray map");
  return { image: { width: Number(header[1]), height: Number(header[2]), gray: pgm.subarray(header[0].length) } };
}
