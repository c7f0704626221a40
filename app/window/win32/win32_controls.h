// What the Win32 window and its dialogs read of their controls to lay them out: a control's
// text, its place in the dialog that holds it, the room its text takes in its own font, and the
// width a push button needs for its text.
#pragma once

#include <windows.h>

#include <string>

// The control's window text.
std::wstring ControlText(HWND control);

// The control's rectangle in the client coordinates of dialog.
RECT PlaceIn(HWND control, HWND dialog);

// The rectangle the control's text takes, drawn in the control's font and broken into lines
// at width (DrawText with DT_CALCRECT | DT_WORDBREAK and format); empty for an empty text.
RECT TextRoom(HWND control, LONG width, UINT format);

// The width a push button needs: its text on one line, and its edge and half a character clear
// of the text on each side.
LONG ButtonWidthNeeded(HWND button);
