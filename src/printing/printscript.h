#pragma once

#include <QString>

namespace dv {

/// The script run in the page just before it is rendered for print. With
/// fixedBarsOnce, elements the page holds in place while it scrolls (position
/// fixed or sticky, by its style sheets or their own style attribute) are laid
/// out where they stand in the page for print only, so they print once instead of
/// over the text of every sheet; without it, whatever an earlier run set is taken
/// back. Either way, tall flex and grid containers print as blocks, since the
/// engine would cut their lines through at sheet breaks, unless the page's own
/// print rules set their display. With leaveOutPopUps, boxes held in view over the
/// text (modal dialogs, backdrops, floating boxes) are left out. The page is laid
/// out for print at the width its window shows it at. The screen is untouched. The
/// script's value is the page's size as shown, [scroll height, client width] in CSS
/// pixels, whether the document holds a password field, and its scroll width. Given
/// a windowWidth, a page whose window is not that wide yet (within 2 px) is left as it
/// is, and the value is {windowWidth: its width}.
QString printPreparationScript(bool fixedBarsOnce, bool leaveOutPopUps, int windowWidth = 0);

} // namespace dv
