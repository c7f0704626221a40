/*
 * Measures controls for layout by reading their text and drawing it with DT_CALCRECT in each
 * control's own font, which a button's width then builds on.
 */
#include "app/window/win32/win32_controls.h"

#include <algorithm>
#include <climits>

std::wstring ControlText(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(control, text.data(), length + 1);
  // The length can overstate the text, so the string keeps only what was copied; a failure (zero)
  // leaves it empty.
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

RECT PlaceIn(HWND control, HWND dialog) {
  RECT place = {};
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

RECT TextRoom(HWND control, LONG width, UINT format) {
  RECT needed = {0, 0, width, 0};
  const std::wstring text = ControlText(control);
  if (text.empty()) return needed;
  const HDC dc = ::GetDC(control);
  const HGDIOBJ old_font =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_WORDBREAK | format);
  ::SelectObject(dc, old_font);
  ::ReleaseDC(control, dc);
  return needed;
}

LONG ButtonWidthNeeded(HWND button) {
  const HDC dc = ::GetDC(button);
  const HGDIOBJ old_font =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old_font);
  ::ReleaseDC(button, dc);
  // A width no text reaches keeps the single line unbroken.
  const LONG text = TextRoom(button, LONG_MAX / 4, DT_SINGLELINE).right;
  // E.g. text 60, edge 2, average character 7: 60 + 2 × (2 + 3) = 70.
  return text + 2 * (::GetSystemMetrics(SM_CXEDGE) + metrics.tmAveCharWidth / 2);
}
