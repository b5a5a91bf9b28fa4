#pragma once
// The layout tree is a static library built into both Hullmod and Experiment. Its classes keep
// default visibility so that both copies resolve to one set of type information and vtables at run
// time: a tree made by one library can be visited, cloned and cast by the other.
#define DOCKINGLAYOUT_EXPORT __attribute__((visibility("default")))
