// Runs in the off-screen diagram page. Mermaid's SVG leans on CSS that the SVG drawing on the
// application's side ignores, so computed styles are written out as attributes, text offsets in
// "em" become numbers and arrowhead markers become triangles.
const PROPS = ["fill", "fill-opacity", "stroke", "stroke-width", "stroke-dasharray", "stroke-opacity", "opacity",
    "font-family", "font-size", "font-weight", "font-style", "text-anchor", "dominant-baseline",
    "alignment-baseline", "marker-end", "marker-start", "stroke-linecap", "stroke-linejoin", "visibility"];

function firstFamily(value) {
    // The drawing side takes one family name, not a list.
    return value.split(",")[0].trim().replace(/^["']|["']$/g, "");
}

async function renderDiagram(src, id) {
    const out = document.getElementById("out");
    const result = await mermaid.render(id, src);
    out.innerHTML = result.svg;
    const el = out.querySelector("svg");
    const box = el.getBBox();
    const maxWidth = parseFloat(el.style.maxWidth);
    const w = Math.ceil(maxWidth > 0 ? maxWidth : box.width);
    const h = Math.ceil(box.height);

    for (const node of el.querySelectorAll("*")) {
        const cs = getComputedStyle(node);
        for (const p of PROPS) {
            let v = cs.getPropertyValue(p);
            if (!v)
                continue;
            if (p === "font-family")
                v = firstFamily(v);
            // url("#paint") is written url(#paint) for the drawing side.
            v = v.replace(/url\(["']([^"')]*)["']\)/g, "url($1)");
            node.setAttribute(p, v);
        }
    }
    for (const t of el.querySelectorAll("text, tspan")) {
        let size = parseFloat(getComputedStyle(t).fontSize);
        if (!size || isNaN(size))
            size = 16;
        for (const a of ["x", "y", "dx", "dy"]) {
            const v = t.getAttribute(a);
            if (v && v.endsWith("em"))
                t.setAttribute(a, (parseFloat(v) * size).toFixed(2));
        }
        t.setAttribute("stroke", "none");
    }
    for (const t of el.querySelectorAll("tspan")) {
        if (t.hasAttribute("y") && t.hasAttribute("dy")) {
            t.setAttribute("y", (parseFloat(t.getAttribute("y")) + parseFloat(t.getAttribute("dy"))).toFixed(2));
            t.removeAttribute("dy");
        }
    }
    for (const t of el.querySelectorAll("text")) {
        const span = t.querySelector("tspan");
        if (span && span.hasAttribute("fill"))
            t.setAttribute("fill", span.getAttribute("fill"));
    }
    // Nor does it take a tspan inside a tspan: the inner one's text moves up.
    for (const inner of Array.from(el.querySelectorAll("tspan tspan"))) {
        while (inner.firstChild)
            inner.parentNode.insertBefore(inner.firstChild, inner);
        inner.remove();
    }
    // The drawing side places a text by its own x and y only: each line that a tspan places
    // becomes a text of its own.
    for (const t of Array.from(el.querySelectorAll("text"))) {
        const lines = Array.from(t.children).filter(c => c.tagName === "tspan" && (c.hasAttribute("x") || c.hasAttribute("y")));
        if (lines.length === 0)
            continue;
        for (const line of lines) {
            const own = t.cloneNode(false);
            for (const a of ["x", "y"]) {
                if (line.hasAttribute(a)) {
                    own.setAttribute(a, line.getAttribute(a));
                    line.removeAttribute(a);
                }
            }
            own.appendChild(line);
            t.parentNode.insertBefore(own, t);
        }
        if (t.textContent.trim() === "")
            t.remove();
    }
    for (const line of el.querySelectorAll("[marker-end], [marker-start]")) {
        for (const which of ["marker-end", "marker-start"]) {
            const v = line.getAttribute(which);
            line.removeAttribute(which);
            if (!v || v === "none" || typeof line.getTotalLength !== "function")
                continue;
            const length = line.getTotalLength();
            if (length < 2)
                continue;
            const end = which === "marker-end";
            const tip = line.getPointAtLength(end ? length : 0);
            const back = line.getPointAtLength(end ? length - 1.5 : 1.5);
            const angle = Math.atan2(tip.y - back.y, tip.x - back.x);
            const bx = tip.x - 9 * Math.cos(angle), by = tip.y - 9 * Math.sin(angle);
            const c1 = [bx + 4.5 * Math.sin(angle), by - 4.5 * Math.cos(angle)];
            const c2 = [bx - 4.5 * Math.sin(angle), by + 4.5 * Math.cos(angle)];
            const poly = document.createElementNS("http://www.w3.org/2000/svg", "polygon");
            const pt = (x, y) => x.toFixed(2) + "," + y.toFixed(2);
            poly.setAttribute("points", [pt(tip.x, tip.y), pt(c1[0], c1[1]), pt(c2[0], c2[1])].join(" "));
            poly.setAttribute("fill", line.getAttribute("stroke") || "currentColor");
            poly.setAttribute("stroke", "none");
            if (line.hasAttribute("transform"))
                poly.setAttribute("transform", line.getAttribute("transform"));
            line.parentNode.appendChild(poly);
        }
    }
    // Markers are drawn as triangles now; the drawing side would paint their shapes at the origin.
    for (const m of el.querySelectorAll("marker"))
        m.remove();
    for (const s of el.querySelectorAll("style"))
        s.remove();
    el.removeAttribute("style");
    el.setAttribute("width", w);
    const vb = el.getAttribute("viewBox");
    if (vb) {
        const n = vb.split(/[\s,]+/).map(Number);
        el.setAttribute("height", Math.ceil(w * n[3] / n[2]));
    } else {
        el.setAttribute("height", h);
    }
    el.setAttribute("xmlns", "http://www.w3.org/2000/svg");
    return new XMLSerializer().serializeToString(el);
}

// The application asks for a render and learns that it ended through the page title, then takes
// the result; a render that never ends is given up by the application.
const results = {};
function startRender(src, id, token) {
    renderDiagram(src, id).then(
        svg => { results[token] = {ok: true, svg: svg}; },
        err => { results[token] = {ok: false, error: String((err && err.message) || err)}; })
        .finally(() => {
            // Mermaid leaves its scratch element behind when a source doesn't parse.
            for (const stray of document.querySelectorAll("body > :not(#out)"))
                stray.remove();
            document.title = token;
        });
}
function takeResult(token) {
    const r = results[token];
    delete results[token];
    return r;
}
