// Writes a Windows icon file whose images are the given PNG files (the ICO
// format holds PNG images as they are): node make_ico.mjs out.ico a.png b.png ...
import { readFileSync, writeFileSync } from "node:fs";

const [output, ...inputs] = process.argv.slice(2);
const images = inputs.map((path) => {
  const png = readFileSync(path);
  if (png.readUInt32BE(0) !== 0x89504e47) throw new Error(`${path} is not a PNG file`);
  return { png, width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
});

const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0);               // reserved
header.writeUInt16LE(1, 2);               // type: icon
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach(({ png, width, height }, i) => {
  const entry = 6 + 16 * i;
  header.writeUInt8(width >= 256 ? 0 : width, entry);   // 0 stands for 256
  header.writeUInt8(height >= 256 ? 0 : height, entry + 1);
  header.writeUInt16LE(1, entry + 4);     // colour planes
  header.writeUInt16LE(32, entry + 6);    // bits per pixel
  header.writeUInt32LE(png.length, entry + 8);
  header.writeUInt32LE(offset, entry + 12);
  offset += png.length;
});
writeFileSync(output, Buffer.concat([header, ...images.map((image) => image.png)]));
