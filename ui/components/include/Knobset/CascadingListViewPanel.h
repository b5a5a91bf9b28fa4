#pragma once
// CascadingListViewPanel is declared beside CascadingListView.
#include "Knobset/CascadingListView.h"
