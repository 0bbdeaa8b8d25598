// @ts-check
// Runs before the style sheet and the page's module are in. Until style.css
// has arrived the window shows its background colour alone, never unstyled
// text; a press on the placeholder's own controls is kept for app.js, which
// carries it out once it can act.
(() => {
  const root = document.documentElement;
  if ("adoptedStyleSheets" in document) {
    const sheet = new CSSStyleSheet();
    // --styled comes with style.css; the colour is style.css's --bg.
    sheet.replaceSync("html { background: #f9f8f5; color-scheme: light; } #app { visibility: var(--styled, hidden); }");
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }
  document.addEventListener("click", (event) => {
    if (root.dataset.ready === "true" || !(event.target instanceof Element)) return;
    const control = event.target.closest("[data-early]");
    if (control) root.dataset.earlyPress = control.getAttribute("data-early") || "";
  }, true);
})();
