#pragma once
// The fixed names of detectors, detector segments and segment combinations. Names compare
// exactly: blanks, hyphens and letter case belong to the name. Each source file that includes
// this header holds its own copy of the constants, built from literals at load.

#include <string>

namespace Qyr::Oskel::DetectorNames {

// Segments and combinations of the four-segment dark-field detector.
const std::string g_df4A = "DF4-A";
const std::string g_df4B = "DF4-B";
const std::string g_df4C = "DF4-C";
const std::string g_df4D = "DF4-D";
const std::string g_aMinusC = "A - C";
const std::string g_bMinusD = "B - D";
const std::string g_df4Sum = "DF4 SUM";
// Segment pairs (inner and outer ring) and differences of the eight-segment detector.
const std::string g_dfA = "DF-A";
const std::string g_dfB = "DF-B";
const std::string g_dfC = "DF-C";
const std::string g_dfD = "DF-D";
const std::string g_dfsAMinusC = "DFS A - C";
const std::string g_dfsBMinusD = "DFS B - D";
// DPC result images.
const std::string g_iDpc = "iDPC";
const std::string g_dDpc = "dDPC";
const std::string g_dpc = "DPC";

// STEM detectors.
const std::string g_haadf = "HAADF";
const std::string g_bf = "BF";
const std::string g_df2 = "DF2";
const std::string g_df4 = "DF4";
const std::string g_dfS = "DF-S";
const std::string g_bfS = "BF-S";
const std::string g_dfI = "DF-I";
const std::string g_dfO = "DF-O";
const std::string g_driftDetector = "DriftDetector";

// Cameras and the screen; "KestroService" is looked up as "Vemra".
const std::string g_vemra = "Vemra";
const std::string g_kestro = "Kestro";
const std::string g_oneView = "OneView";
const std::string g_pixlet = "Pixlet";
const std::string g_mainScreen = "MainScreen";
const std::string g_kestroService = "KestroService";

// Analytical detectors.
const std::string g_lonar = "Lonar";
const std::string g_lonar30 = "Lonar30";
const std::string g_lonar60 = "Lonar60";
const std::string g_lonar100 = "Lonar100";
const std::string g_bivet = "Bivet";
const std::string g_ardel = "Ardel";
const std::string g_ardelG1 = "ArdelG1";
const std::string g_ardelG2 = "ArdelG2";
const std::string g_ardelG2Lite = "ArdelG2Lite";
const std::string g_peakor = "Peakor";
const std::string g_gatanEels = "GatanEels";
const std::string g_eelsDetector = "EelsDetector";
const std::string g_eelsExposureContext1 = "EelsExposureContext1";
const std::string g_eelsExposureContext2 = "EelsExposureContext2";

// Suffixes of the single-segment entries: "Ardel" + "G11" ..., "Peakor" + "1" ...
const std::string g_ardelG11Suffix = "G11";
const std::string g_ardelG12Suffix = "G12";
const std::string g_ardelG13Suffix = "G13";
const std::string g_ardelG14Suffix = "G14";
const std::string g_ardelG21Suffix = "G21";
const std::string g_ardelG22Suffix = "G22";
const std::string g_ardelG23Suffix = "G23";
const std::string g_ardelG24Suffix = "G24";
const std::string g_peakor1Suffix = "1";
const std::string g_peakor2Suffix = "2";
const std::string g_peakor3Suffix = "3";
const std::string g_peakor4Suffix = "4";
const std::string g_peakor5Suffix = "5";
const std::string g_peakor6Suffix = "6";

// Prefix of virtual detector names: "VD", "-" and the one-based number.
const std::string g_virtualDetectorPrefix = "VD";

} // namespace Qyr::Oskel::DetectorNames
