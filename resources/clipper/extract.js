(function () {
  function meta(selector) {
    var el = document.querySelector(selector);
    return el ? el.getAttribute('content') : null;
  }
  var article = new Readability(document.cloneNode(true), { keepClasses: false }).parse();
  if (!article || !article.content) return null;

  var service = new TurndownService({
    headingStyle: 'atx',
    codeBlockStyle: 'fenced',
    bulletListMarker: '-',
    emDelimiter: '*',
    strongDelimiter: '**',
    linkStyle: 'inlined'
  });
  service.use(turndownPluginGfm.gfm);

  function squash(text) { return (text || '').replace(/\s+/g, ' ').trim(); }
  function attr(node, name) { return (node.getAttribute(name) || '').trim(); }

  // Tables without a header row (info boxes, layout tables): one line per row.
  service.addRule('plainTable', {
    filter: function (node) {
      if (node.nodeName !== 'TABLE') return false;
      var first = node.rows && node.rows[0];
      return !first || !first.querySelector('th');
    },
    replacement: function (content, node) {
      var lines = [];
      for (var r = 0; r < node.rows.length; r++) {
        var cells = [];
        var row = node.rows[r];
        for (var c = 0; c < row.cells.length; c++) {
          var t = squash(row.cells[c].textContent);
          if (t) cells.push(t);
        }
        if (cells.length) lines.push(cells.join(' \u00b7 '));
      }
      if (!lines.length) return '';
      var caption = node.caption ? '**' + node.caption.textContent.trim() + '**  \n' : '';
      return '\n\n' + caption + lines.join('  \n') + '\n\n';
    }
  });

  // The real picture behind lazy loading and source sets; no icons, pixels or placeholders.
  service.addRule('cleanImage', {
    filter: 'img',
    replacement: function (content, node) {
      var src = attr(node, 'src');
      var lazy = attr(node, 'data-src') || attr(node, 'data-original') || attr(node, 'data-lazy-src') || attr(node, 'data-url');
      if (lazy && (!src || src.indexOf('data:') === 0)) src = lazy;
      var set = attr(node, 'srcset') || attr(node, 'data-srcset');
      if (set) {
        var best = 0;
        set.split(/,\s+/).forEach(function (candidate) {
          var parts = candidate.trim().split(/\s+/);
          var weight = parseFloat(parts[1] || '');
          if (!(weight > 0)) weight = 1;
          if (parts[0] && weight > best) { best = weight; src = parts[0]; }
        });
      }
      if (!src || src.indexOf('data:') === 0) return '';
      var width = parseInt(attr(node, 'width'), 10) || 0;
      var height = parseInt(attr(node, 'height'), 10) || 0;
      if ((width && width < 48) || (height && height < 48)) return '';
      var absolute;
      try { absolute = new URL(src, document.baseURI).href; } catch (e) { return ''; }
      var alt = attr(node, 'alt').replace(/[\[\]\n]+/g, ' ').trim();
      return '![' + alt + '](' + absolute.replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29') + ')';
    }
  });
  service.remove(['script', 'style', 'iframe', 'noscript', 'form', 'button']);

  return JSON.stringify({
    title: article.title || document.title,
    byline: article.byline,
    siteName: article.siteName || meta('meta[property="og:site_name"]'),
    published: article.publishedTime || meta('meta[property="article:published_time"]'),
    markdown: service.turndown(article.content)
  });
})()
