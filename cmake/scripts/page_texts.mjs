// Writes the page's text table (the TEXTS object of app.js) as a C++ table, so
// that the command line says exactly what the window says, from one source.
// Texts that take values become templates with {1}, {2}... in their places; a
// text that reads differently for the number 1 gets a second entry, key + "#one".
// Usage: node page_texts.mjs app.js output.cpp
import { readFileSync, writeFileSync } from 'node:fs';
import vm from 'node:vm';

const [source, output] = process.argv.slice(2);
const script = readFileSync(source, 'utf8');

function objectLiteralAfter(text, marker) {
  const start = text.indexOf('{', text.indexOf(marker));
  if (text.indexOf(marker) < 0 || start < 0) throw new Error(`${source}: no "${marker}" object`);
  let depth = 0;
  let quote = null;
  for (let i = start; i < text.length; ++i) {
    const c = text[i];
    if (quote !== null) {
      if (c === '\\') ++i;
      else if (c === quote) quote = null;
      continue;
    }
    if (c === '"' || c === "'") quote = c;
    else if (c === '{') ++depth;
    else if (c === '}' && --depth === 0) return text.slice(start, i + 1);
  }
  throw new Error(`${source}: the "${marker}" object does not end`);
}

const texts = vm.runInNewContext(`(${objectLiteralAfter(script, 'const TEXTS =')})`, {}, { timeout: 1000 });
const rows = [];

function add(lang, key, value) {
  if (typeof value === 'string') {
    rows.push([lang, key, value]);
  } else if (typeof value === 'function') {
    const places = Array.from({ length: value.length }, (_, i) => `{${i + 1}}`);
    const general = String(value(...places));
    rows.push([lang, key, general]);
    if (value.length === 1 && String(value(1)) !== general.replaceAll('{1}', '1'))
      rows.push([lang, `${key}#one`, String(value(1))]);
  } else if (Array.isArray(value)) {
    value.forEach((v, i) => add(lang, `${key}.${i}`, v));
  } else if (value !== null && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) add(lang, `${key}.${k}`, v);
  }
}

for (const [lang, table] of Object.entries(texts))
  for (const [key, value] of Object.entries(table)) add(lang, key, value);

if (!rows.some(([lang, key]) => lang === 'en' && key === 'fallback'))
  throw new Error(`${source}: the text table has no English fallback`);

const literal = (text) => JSON.stringify(text);
writeFileSync(output,
  `// Generated from ${source.split('/').slice(-3).join('/')} by cmake/scripts/page_texts.mjs: do not edit.\n` +
  '#include "cli/PageTexts.h"\n\n' +
  'const std::vector<PageTextRow>& pageTextRows()\n{\n' +
  '    static const std::vector<PageTextRow> rows {\n' +
  rows.map(([lang, key, text]) => `        { ${literal(lang)}, ${literal(key)}, ${literal(text)} },`).join('\n') +
  '\n    };\n    return rows;\n}\n');
