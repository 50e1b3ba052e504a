// The "Current value:" box of both wizards.
#pragma once

class wxStaticBoxSizer;
class wxWindow;

// A horizontal box labelled "Current value:" on `page`: at least 100 pixels
// wide, and wider where the theme's label needs more.
wxStaticBoxSizer* CreateValueBox(wxWindow* page);
// Puts `value` (a child of the box's static box) into the box, inset from
// the frame as the theme insets dialog contents.
void AddToValueBox(wxStaticBoxSizer* box, wxWindow* value);
