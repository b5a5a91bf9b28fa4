#pragma once
// CascadingListViewPanelContainer is declared beside CascadingListView.
#include "Knobset/CascadingListView.h"
