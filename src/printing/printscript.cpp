/*
 * Builds a JavaScript function expression that prepares a loaded page for printing, followed by a
 * call to it with the caller's three values. When a positive width is passed and the window's
 * innerWidth differs from it by more than 2 pixels, the function returns only {windowWidth:
 * innerWidth}, so the caller can ask again once the layout matches. Otherwise it clears pending
 * timers, removes the data attributes of an earlier run, walks every readable style sheet (through
 * @media, @supports, @layer and @import) and the element tree, marks elements with those
 * attributes, and writes the matching rules into one constructed sheet. That sheet is kept on
 * window.dorvantisPrintSheet, wrapped in @media print and adopted only once. Even when the
 * preparation throws, the function returns the root's scroll height, its client width, whether a
 * password field exists, and the widest scroll width.
 */
#include "printscript.h"

namespace dv {

namespace {

// Runs in a world of its own, so the page's scripts can neither see nor change it.
// The print rules go into a constructed style sheet: a page's Content Security
// Policy may forbid style elements, never those. Each rule found keeps the @media,
// @supports and @layer it stands in, so an element fixed on a wide screen only is
// not moved on paper, and a layered !important is matched in its own layer.
// Sheets of other origins cannot be read: then what the screen shows held in place
// is marked instead.
const char* const Script = R"JS(
(function (once, popUps, windowWidth) {
  'use strict';
  // Not yet laid out at the width it prints at: asked again, with nothing changed.
  if (windowWidth > 0 && Math.abs(innerWidth - windowWidth) > 2)
    return {windowWidth: innerWidth};
  try {
  // The page is ready: none of its timers may start work while it prints. A script
  // busy then holds the print up for good, and its process can no longer be ended.
  // Timers of every world share one run of numbers; the last million is enough.
  for (var timer = setTimeout(function () {}, 0), cleared = 0; timer > 0 && cleared < 1e6; --timer, ++cleared)
    clearTimeout(timer);
  var mark = 'data-dorvantis-print-once';
  var block = 'data-dorvantis-print-block';
  var left = 'data-dorvantis-print-left-out';
  var item = 'data-dorvantis-print-item';
  var shell = 'data-dorvantis-print-shell';
  var room = 'data-dorvantis-print-room';
  var tall = 'data-dorvantis-print-tall';
  var breaks = 'data-dorvantis-print-breaks';
  var held = /^(fixed|sticky|-webkit-sticky)$/i;
  var own = window.dorvantisPrintSheet;
  if (!own) {
    // Its rules sit in @media print: the sheet's own media list is not heeded everywhere.
    own = window.dorvantisPrintSheet = new CSSStyleSheet();
  }
  var marks = [mark, block, left, item, shell, room, tall, breaks];
  var marked = document.querySelectorAll('[' + marks.join('], [') + ']');
  for (var m = 0; m < marked.length; ++m)
    for (var n = 0; n < marks.length; ++n) marked[m].removeAttribute(marks[n]);
  // The engine lays a sheet out a third wider than its paper, in CSS pixels, and
  // shrinks it back; its width media queries see the paper's width. Zoomed by that
  // third, the page is laid out at the width its queries see, which is the width the
  // window showed it at.
  var out = ['html{zoom:1.3333333!important}'];
  var html0 = document.documentElement;
  {
    var unreadable = false;
    // Selectors the page's own print rules give a display of their own.
    var printDisplay = [];
    var inside = function (wrap, head) {
      var f = function (t) { return wrap(head + '{' + t + '}'); };
      f.print = wrap.print || /\bprint\b/i.test(head);
      return f;
    };
    var rules = function (list, wrap) {
      for (var i = 0; i < list.length; ++i) {
        var r = list[i];
        if (r.type === CSSRule.STYLE_RULE) {
          if (once && r.style && held.test(r.style.position)) out.push(wrap(r.selectorText + '{position:static!important}'));
          if (r.style && wrap.print && r.style.display) printDisplay.push(r.selectorText);
        } else if (r.type === CSSRule.MEDIA_RULE) {
          rules(r.cssRules, inside(wrap, '@media ' + r.media.mediaText));
        } else if (r.type === CSSRule.SUPPORTS_RULE) {
          rules(r.cssRules, inside(wrap, '@supports ' + r.conditionText));
        } else if (r.type === CSSRule.IMPORT_RULE) {
          if (r.styleSheet) sheet(r.styleSheet, wrap);
        } else if (window.CSSLayerBlockRule && r instanceof CSSLayerBlockRule && r.name) {
          rules(r.cssRules, inside(wrap, '@layer ' + r.name));
        } else if (r.cssRules) {
          rules(r.cssRules, wrap);
        }
      }
    };
    var sheet = function (s, wrap) {
      if (s === own) return;
      var w = s.media && s.media.mediaText ? inside(wrap, '@media ' + s.media.mediaText) : wrap;
      var list;
      try {
        list = s.cssRules;
      } catch (e) {
        unreadable = true;
        return;
      }
      if (list) rules(list, w);
    };
    var asIs = function (t) { return t; };
    for (var i = 0; i < document.styleSheets.length; ++i) sheet(document.styleSheets[i], asIs);
    var adopted = document.adoptedStyleSheets || [];
    for (var a = 0; a < adopted.length; ++a) sheet(adopted[a], asIs);
    var candidates = !once ? [] : unreadable ? document.getElementsByTagName('*') : document.querySelectorAll('[style]');
    for (var c = 0; c < candidates.length; ++c) {
      var e = candidates[c];
      if ((e.style && held.test(e.style.position)) || (unreadable && held.test(getComputedStyle(e).position)))
        e.setAttribute(mark, '');
    }
    if (once) out.push('[' + mark + ']{position:static!important}');
    if (once || popUps) {
      // With popUps, boxes held in view over the text are left out: modal dialogs,
      // whatever covers half the window (backdrops, full-window boxes, side panels)
      // and what is stacked above that, and boxes that float clear of every edge of
      // the window (newsletter boxes, chat buttons). Bars, and boxes held against an
      // edge, are the page's own and stay. Sizes are the window's without its scroll bars.
      var vw = html0.clientWidth || window.innerWidth, vh = html0.clientHeight || window.innerHeight;
      var any = false, fixed = [], lowestCover = Infinity;
      var each = document.body ? document.body.getElementsByTagName('*') : [];
      for (var q = 0; q < each.length; ++q) {
        var el = each[q], st = getComputedStyle(el);
        if (st.position !== 'fixed' || st.display === 'none' || st.visibility === 'hidden' || +st.opacity < 0.05)
          continue;
        var r = el.getBoundingClientRect();
        var w = Math.min(r.right, vw) - Math.max(r.left, 0), h = Math.min(r.bottom, vh) - Math.max(r.top, 0);
        // Held out of the window (a menu drawer closed off to the side): no reader sees
        // it, and printed where it stands it would take the first sheet.
        if (w <= 0 || h <= 0) {
          if (once && r.width > 0 && r.height > 0) el.setAttribute(left, '');
          continue;
        }
        if (!popUps) continue;
        var role = el.getAttribute('role');
        var z = parseInt(st.zIndex, 10) || 0;
        var covering = w * h >= 0.5 * vw * vh;
        var popUp = covering || el.tagName === 'DIALOG' || role === 'dialog' || role === 'alertdialog'
          || el.getAttribute('aria-modal') === 'true'
          || (w < 0.9 * vw && h < 0.5 * vh && r.top > 2 && r.left > 2 && r.bottom < vh - 2 && r.right < vw - 2);
        // A layer behind the text (z-index 0 or less) is no backdrop.
        if (covering && z > 0) lowestCover = Math.min(lowestCover, z);
        fixed.push([el, popUp, z]);
      }
      for (var k = 0; k < fixed.length; ++k) {
        if (fixed[k][1] || fixed[k][2] >= lowestCover) {
          fixed[k][0].setAttribute(left, '');
          any = true;
        }
      }
      // What a box locked while open: the page scrolls, and so prints, in full.
      if (any) out.push('html,body{overflow:visible!important}');
    }
    // Code that wraps keeps clear of a button held over its frame's top right corner
    // (copy buttons, prompt toggles), which it would run under.
    var keepClear = function (box) {
      var edge = box.getBoundingClientRect(), keep = 0;
      var near = box.parentElement ? box.parentElement.children : [];
      for (var c = 0; c < near.length; ++c) {
        if (near[c] === box || !/^(absolute|fixed|sticky)$/.test(getComputedStyle(near[c]).position)) continue;
        var over = near[c].getBoundingClientRect();
        if (over.width > 0 && over.height > 0 && over.left < edge.right && over.right > edge.left
            && over.top < edge.top + 40 && over.bottom > edge.top)
          keep = Math.max(keep, Math.ceil(edge.right - over.left));
      }
      if (keep > 0 && keep < edge.width / 3) box.setAttribute(room, String(keep));
    };
    var code = document.getElementsByTagName('pre');
    for (var q = 0; q < code.length; ++q) keepClear(code[q]);
    // The engine cuts lines through at sheet breaks inside tall flex and grid
    // containers, page layouts of a column or two. Printed as blocks, their lines move
    // whole to the next sheet; where their items stand side by side (a sidebar beside
    // the text, cards in a row), the items float at the widths they have on screen,
    // which keeps them side by side and whole. One the page lays out for print itself
    // is left. The body and the root lay out pages as flex and grid too.
    var html = document.documentElement;
    var all = html ? [html].concat(Array.prototype.slice.call(html.getElementsByTagName('*'))) : [];
    var items = 0, px = function (v) { return parseFloat(v) || 0; };
    for (var b = 0; b < all.length; ++b) {
      var box = all[b];
      // A box the reader scrolls inside, as tall as the window (an app's shell), prints
      // in full, and the boxes around it grow with it.
      if (box.scrollHeight > box.clientHeight + 1 && box.clientHeight >= 0.3 * window.innerHeight && box !== html
          && box !== document.body && /^(auto|scroll)$/.test(getComputedStyle(box).overflowY)) {
        for (var up = box; up && up !== html; up = up.parentElement) up.setAttribute(shell, '');
      }
      if (!(box.offsetHeight >= 100) || box.hasAttribute(left)) continue;
      // Taller than a sheet, it cannot be kept whole: asked to (a theme's print sheet
      // keeps code blocks whole), the engine moves it on and leaves a sheet empty.
      if (box.offsetHeight > window.innerHeight) box.setAttribute(tall, '');
      var display = getComputedStyle(box);
      // The engine never breaks a box that scrolls across sheets: it cuts its lines
      // instead. One with nothing out of view below prints as a plain box, clipped at
      // its sides as on screen (a wide table's frame).
      if (/(auto|scroll)/.test(display.overflowX + display.overflowY) && box.scrollHeight <= box.clientHeight + 1
          && box !== html && box !== document.body)
      {
        var clipped = box.scrollWidth > box.clientWidth + 1;
        box.setAttribute(shell, clipped ? 'clip' : '');
        if (clipped) {
          keepClear(box);
          // Text free to wrap that still runs past its box, or makes its table wider than
          // the frame, holds words longer than the line (dotted names in an index): broken,
          // they show whole. Text held on one line wraps at its spaces instead (below),
          // and is left whole.
          var texts = box.querySelectorAll('td,th,li,p,dd,dt');
          for (var t = 0; t < texts.length; ++t) {
            var text = texts[t], row = text.parentElement;
            var share = /^T[DH]$/.test(text.tagName) && row && row.cells && text.offsetParent
              && text.offsetParent.offsetWidth > box.clientWidth + 1 ? box.clientWidth / row.cells.length : 0;
            if (text.clientWidth > 0 && (text.scrollWidth > text.clientWidth + 1 || (share > 0 && text.offsetWidth > share))
                && /^(normal|pre-wrap|break-spaces|pre-line)$/.test(getComputedStyle(text).whiteSpace))
              text.setAttribute(breaks, '');
          }
        }
      }
      // A column of boxes prints the same as blocks, whatever its height; a row only
      // where it is a page's layout, not a bar of buttons.
      var stacked = /^(flex|-webkit-box)$/.test(display.display) && /^column/.test(display.flexDirection);
      if (!(stacked || (box.offsetHeight >= 1000 && /^(flex|grid|-webkit-box)$/.test(display.display)))) continue;
      var laidOut = false;
      for (var p = 0; p < printDisplay.length && !laidOut; ++p) {
        try {
          laidOut = box.matches(printDisplay[p]);
        } catch (e) {
        }
      }
      if (laidOut) continue;
      var kids = [];
      for (var kid = box.firstElementChild; kid; kid = kid.nextElementSibling) {
        var ks = getComputedStyle(kid);
        if (ks.display !== 'none' && ks.position !== 'absolute' && ks.position !== 'fixed')
          kids.push([kid, kid.getBoundingClientRect(), ks]);
      }
      var sideBySide = false;
      for (var i1 = 0; i1 < Math.min(kids.length, 50) && !sideBySide; ++i1) {
        for (var i2 = i1 + 1; i2 < Math.min(kids.length, 50) && !sideBySide; ++i2) {
          var r1 = kids[i1][1], r2 = kids[i2][1];
          sideBySide = r1.width > 0 && r2.width > 0 && Math.min(r1.bottom, r2.bottom) > Math.max(r1.top, r2.top)
            && (r2.left >= r1.right - 1 || r1.left >= r2.right - 1);
        }
      }
      box.setAttribute(block, sideBySide ? 'columns' : '');
      // Each item keeps its place and the width the layout gave it (a flex item shrunk
      // below the width it asks for would grow past the sheet as a block): the space
      // before it in its row becomes its margin on that side (the left, or the right
      // where the text runs from right to left). Items side by side float.
      var bs = getComputedStyle(box), br = box.getBoundingClientRect(), rtl = bs.direction === 'rtl';
      var start = rtl ? br.right - px(bs.borderRightWidth) - px(bs.paddingRight)
                      : br.left + px(bs.borderLeftWidth) + px(bs.paddingLeft);
      var side = rtl ? 'right' : 'left', other = rtl ? 'left' : 'right';
      for (var k = 0; k < kids.length; ++k) {
        var r = kids[k][1], before = k > 0 ? kids[k - 1][1] : null;
        var sameRow = before && Math.min(before.bottom, r.bottom) > Math.max(before.top, r.top)
          && (rtl ? r.right <= before.left + 1 : r.left >= before.right - 1);
        var space = rtl ? (sameRow ? before.left : start) - r.right : r.left - (sameRow ? before.right : start);
        kids[k][0].setAttribute(item, String(++items));
        out.push('[' + item + '="' + items + '"]{' + (sideBySide ? 'float:' + side + '!important;' : '')
          + 'box-sizing:border-box!important;min-width:0!important;max-width:none!important;margin-' + other
          + ':0!important;margin-' + side + ':' + Math.floor(Math.max(0, space) * 100) / 100 + 'px!important;width:'
          + Math.max(0, Math.floor(r.width * 100) / 100 - 0.05) + 'px!important;'
          + (sameRow || !sideBySide ? '' : 'clear:' + side + '!important;') + '}');
      }
    }
    // A table's row moves whole to the next sheet. The engine draws a table's head
    // again at the top of each sheet over the row it broke there: printed once, it
    // covers nothing.
    out.push('tr{break-inside:avoid}');
    out.push('thead{display:table-row-group}');
    out.push('[' + block + ']{display:block!important}');
    out.push('[' + block + '="columns"]{display:flow-root!important}');
    out.push('[' + shell + ']{overflow:visible!important;height:auto!important;max-height:none!important}');
    out.push('[' + shell + '="clip"]{overflow-x:clip!important}');
    // Code too wide for its frame wraps rather than being clipped at the frame's side.
    out.push('pre[' + shell + '="clip"],[' + shell + '="clip"] pre{white-space:pre-wrap!important;overflow-wrap:anywhere!important}');
    // So do the cells of a table too wide for its frame, which kept them on one line
    // for the reader to scroll across.
    out.push('[' + shell + '="clip"] :is(td,th){white-space:normal!important}');
    out.push('[' + breaks + ']{overflow-wrap:anywhere!important}');
    var rooms = {};
    var roomy = document.querySelectorAll('[' + room + ']');
    for (var k = 0; k < roomy.length; ++k) rooms[roomy[k].getAttribute(room)] = true;
    for (var keepPx in rooms)
      out.push('[' + room + '="' + keepPx + '"]{padding-right:' + keepPx + 'px!important}');
    out.push('pre[' + room + ']{white-space:pre-wrap!important;overflow-wrap:anywhere!important}');
    out.push('[' + tall + ']{break-inside:auto!important}');
    // Last, so that nothing above shows what is left out.
    out.push('[' + left + ']{display:none!important}');
  }
  try {
    own.replaceSync('@media print {\n' + out.join('\n') + '\n}');
  } catch (e) {
    own.replaceSync(once ? '@media print { [' + mark + ']{position:static!important} }' : '');
  }
  if (document.adoptedStyleSheets.indexOf(own) < 0)
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([own]);
  } catch (e) {
    // Printed as the page stands; its size is still wanted.
  }
  var root = document.documentElement;
  var wide = Math.max(root ? root.scrollWidth : 0, document.body ? document.body.scrollWidth : 0);
  return [root ? root.scrollHeight : 0, root ? root.clientWidth : 0, !!document.querySelector('input[type=password]'), wide];
})
)JS";

} // namespace

// fixedBarsOnce becomes the script's once: fixed and sticky elements are set to position:static,
// through copied rules and marked elements (or, when a sheet cannot be read, the computed style of
// every element), and fixed elements that lie wholly outside the window are hidden. leaveOutPopUps
// hides fixed elements that are dialogs, cover at least half the window, are stacked at or above
// the lowest covering one with a positive z-index, or float clear of every edge; after that, html
// and body overflow is made visible. A windowWidth of 0 or less skips the width check.
QString printPreparationScript(bool fixedBarsOnce, bool leaveOutPopUps, int windowWidth)
{
    // The trimmed script ends in "})" and gets an argument list appended, so the result is one
    // call expression whose value is what the function returns; for example, (true, false, 1024)
    // yields "(function …})(true, false, 1024)". The flags go in as JavaScript true and false, and
    // the width goes in as a decimal integer. The script is read as Latin-1, so its text must stay
    // within that character set.
    return QString::fromLatin1(Script).trimmed()
        + QStringLiteral("(%1, %2, %3)")
              .arg(fixedBarsOnce ? "true" : "false", leaveOutPopUps ? "true" : "false")
              .arg(windowWidth);
}

} // namespace dv
