#pragma once
// CascadingListViewPanelPreview is declared beside CascadingListView.
#include "Knobset/CascadingListView.h"
