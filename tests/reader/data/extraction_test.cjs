// The clipper's extraction script under jsdom, with the same libraries the application bundles,
// joined the way the application joins them. Usage: node extraction_test.cjs CLIPPER_DIR PAGES_DIR
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const clipper = path.resolve(process.argv[2]);
const pages = process.argv[3];
const { JSDOM } = require(path.join(clipper, 'node_modules/jsdom'));

function library(file) { return fs.readFileSync(path.join(clipper, 'node_modules', file), 'utf8'); }
const libraries = [
  library('@mozilla/readability/Readability.js'),
  library('turndown/lib/turndown.browser.umd.js'),
  'var turndownPluginGfm = (function (exports) {\n' + library('turndown-plugin-gfm/lib/turndown-plugin-gfm.browser.cjs.js') +
    '\nreturn exports;\n})({});',
].join('\n;\n');
const extraction = fs.readFileSync(path.join(clipper, 'extract.js'), 'utf8');

function extract(html, url) {
  // The page's own scripts don't run here; the application runs ours in a world of their own.
  const dom = new JSDOM(html, { url, runScripts: 'outside-only' });
  dom.window.eval(libraries + '\n;0');
  const result = dom.window.eval(extraction);
  return result === null ? null : JSON.parse(result);
}

let failures = 0;
function check(name, body) {
  try { body(); console.log('ok   ' + name); } catch (e) { failures++; console.log('FAIL ' + name + '\n' + e.stack); }
}

const articleHtml = fs.readFileSync(path.join(pages, 'article.html'), 'utf8');
const article = extract(articleHtml, 'http://127.0.0.1:8000/posts/slow-bread');

check('the header members come from the article and the page\'s meta tags', () => {
  assert.match(article.title, /Slow Bread/);
  assert.equal(article.siteName, 'Field Notes');
  assert.equal(article.published, '2026-03-01T09:30:00Z');
  assert.ok(article.markdown.trim().length >= 81);
});

check('pictures: the lazy address, the widest of a source set, no icons, addresses made absolute', () => {
  const md = article.markdown;
  assert.ok(md.includes('![A  round  loaf](http://127.0.0.1:8000/loaf.png)'), md);
  assert.ok(md.includes('(http://127.0.0.1:8000/crumb.png)'), md);
  assert.ok(!md.includes('small.png'), md);
  assert.ok(!md.includes('icon.png'), md);
  assert.ok(!md.includes('data:'), md);
});

check('tables: a header row gives a pipe table, none gives lines of cells', () => {
  const md = article.markdown;
  assert.ok(md.includes('| Hours | Rise |'), md);
  assert.ok(md.includes('Flour \u00b7 500 g  \nWater'), md);
});

check('a page without an article gives null', () => {
  assert.equal(extract('<html><head><title>x</title></head><body></body></html>', 'http://127.0.0.1/'), null);
});

check('an address with spaces and parentheses is escaped in the link', () => {
  const page = '<html><head><title>T</title></head><body><article><h1>T</h1>' +
    '<p>' + 'A paragraph long enough to count as an article for the reader. '.repeat(6) + '</p>' +
    '<img src="/a b(1).png" alt="x">' +
    '<p>' + 'Another paragraph that keeps the article long enough to be found. '.repeat(6) + '</p></article></body></html>';
  const md = extract(page, 'http://127.0.0.1:8000/x').markdown;
  assert.ok(md.includes('(http://127.0.0.1:8000/a%20b%281%29.png)'), md);
});

process.exit(failures ? 1 : 0);
