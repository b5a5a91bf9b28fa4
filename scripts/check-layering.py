#!/usr/bin/env python3
"""The stand-ins under platform/ and the imaging library under imaging/ sit below the system's own
libraries: no file there may include a header of Libraries/.

An include names a header of Libraries/ when some header under Libraries/ ends with the included
path and no header elsewhere in the tree (or beside the including file) does. The few includes
that still cross the line are listed in KNOWN with the reason they stay; a new one fails the check,
and so does a listed one that has gone (so the list only shrinks).

Usage: check-layering.py [SOURCE_ROOT]   (exit status 1 on a violation)
"""
import os
import re
import sys

LAYERS = ("platform", "imaging")
HEADER_SUFFIXES = (".h", ".hpp", ".hh", ".inl")

# (including file, included header): the outside things whose interfaces are themselves made of
# the system's types, kept until those types move below.
KNOWN = {
    # The Filters containers store and hand out Common's metadata record.
    ("platform/filters/include/filters/SpectrumImageData.h", "Metadata/Metadata.h"),
    ("platform/filters/include/filters/SpectrumStreamData.h", "Metadata/Metadata.h"),
    ("platform/filters/src/ImageData.cpp", "Metadata/Metadata.h"),
    # The display library's export display is the view of Experiment's export-render binding.
    ("platform/widgets/include/Widgets/ExportDisplay.h", "Presenter/Presenter.h"),
    ("platform/widgets/include/Widgets/ExportDisplay.h", "presenters/ExportRenderOperation.h"),
    ("platform/widgets/src/ExportDisplay.cpp", "Metadata/Metadata.h"),
    # The image display's operations take the bindings' windowing-mode and image-filter types.
    ("platform/widgets/include/Widgets/Displays.h", "presenters/ImageDisplay.h"),
    ("platform/widgets/include/Widgets/Displays.h", "presenters/OperationSettings.h"),
    # The experiment log view is the view of the bindings' HTML display presenter.
    ("platform/widgets/include/Widgets/LogWidget.h", "presenters/DisplayWindows.h"),
    # It draws the chain through views of the chain's presenters; the GL view reads Common's
    # shared display buffer and update record.
    ("platform/widgets/src/ExportRendering.h", "presenters/ColorMix.h"),
    ("platform/widgets/src/ExportRendering.h", "presenters/DisplayComplexImage.h"),
    ("platform/widgets/src/ExportRendering.h", "presenters/DisplayLevels.h"),
    ("platform/widgets/src/ExportRendering.h", "presenters/GL.h"),
    ("platform/widgets/src/ExportRendering.h", "presenters/Rotation.h"),
    ("platform/widgets/src/ExportRendering.cpp", "DisplayBuffers/SharedBuffer.h"),
    ("platform/widgets/src/ExportRendering.cpp", "DisplayBuffers/UpdateImage.h"),
    ("platform/widgets/tests/ExportDisplayTests.cpp", "Metadata/Metadata.h"),
    ("platform/widgets/tests/ExportDisplayTests.cpp", "Testing/QtAppEnvironment.h"),
    ("platform/widgets/tests/ExportDisplayTests.cpp", "Threading/BackgroundWorker.h"),
    # The desktop host's acquisition interfaces carry the data model's camera settings, and its
    # simulated acquisitions are pipeline sources of the processing network.
    ("platform/host/include/Acquisition/IAcquisition.h", "presenters/CameraPreset.h"),
    ("platform/host/simulation/SimulatedAcquisitions.cpp", "Pipeline/PipelineEnds.h"),
    ("platform/host/simulation/SimulatedSpectrumAcquisition.cpp", "Pipeline/PipelineEnds.h"),
    # The simulated spectrum-imaging detectors are pipeline sources too; they describe their
    # scan with Common's imaging types, and the simulated EDS frames their detectors with Common's
    # metadata record.
    ("platform/host/simulation/SimulatedSpectrumImaging.cpp", "Pipeline/PipelineEnds.h"),
    ("platform/host/simulation/SimulatedEdsMetadata.cpp", "Metadata/Metadata.h"),
    ("platform/host/simulation/HostSimulation/SimulatedSpectrumImaging.h", "DisplayBuffers/ImagingTypes.h"),
    # The simulated sources' output that replays the current frame to a sink linked later is an
    # output of the data model's operations.
    ("platform/host/simulation/HostSimulation/LinkReportingOutput.h", "Operations/PipelineOutput.h"),
    ("platform/host/simulation/HostSimulation/LinkReportingOutput.h", "Operations/TypedOutputs.h"),
    # Readers of simulated results take a raw image's pixels through the processing network's
    # raw-image view.
    ("platform/host/simulation/HostSimulation/RawImagePixels.h", "Imaging/RawImages.h"),
    # The host's camera detector revises the data model's camera presets and reports the values
    # the camera settings pass to their view.
    ("platform/host/include/Logic/ICameraDetector.h", "presenters/CameraPreset.h"),
    ("platform/host/include/Logic/ICameraDetector.h", "presenters/CameraSettings.h"),
    # The host defines the camera-detector presenter that the data model's bindings only declare,
    # over the bindings' own camera-detector interfaces.
    ("platform/host/simulation/HostSimulation/CameraDetectorPresenter.h", "presenters/Instrument.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def header_suffixes(root):
    """Every trailing path of every header: those under Libraries/ and those elsewhere."""
    in_libraries, elsewhere = {}, set()
    for folder, subfolders, files in os.walk(root):
        if os.path.samefile(folder, root):
            subfolders[:] = [d for d in subfolders if d not in ("build", ".git")]
        for name in files:
            if not name.endswith(HEADER_SUFFIXES):
                continue
            parts = os.path.relpath(os.path.join(folder, name), root).split(os.sep)
            for i in range(len(parts)):
                suffix = "/".join(parts[i:])
                if parts[0] == "Libraries":
                    in_libraries.setdefault(suffix, "/".join(parts))
                else:
                    elsewhere.add(suffix)
    return in_libraries, elsewhere


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    in_libraries, elsewhere = header_suffixes(root)
    found, violations = set(), []
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                try:
                    with open(path, encoding="utf-8", errors="replace") as f:
                        lines = f.read().splitlines()
                except OSError:
                    continue
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    if header not in in_libraries or header in elsewhere:
                        continue
                    if os.path.exists(os.path.join(folder, header)):
                        continue
                    if (relative, header) in KNOWN:
                        found.add((relative, header))
                        continue
                    violations.append(f"{relative}:{number}: includes {header} ({in_libraries[header]})")
    for relative, header in sorted(KNOWN - found):
        violations.append(f"{relative}: no longer includes {header}; remove it from the known list")
    for v in violations:
        print(v)
    if not violations:
        print(f"no file under {', '.join(LAYERS)} includes a header of Libraries/ "
              f"({len(KNOWN)} known exceptions)")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
