#!/usr/bin/env python3
"""Generates the MetadataLib interfaces, the stand-in's forwarding methods and type-library
tables, and the record readers and writers of shared/metadata from one field table per section.
Run from the repository root: python3 platform/metadata/tools/generate.py"""
import uuid

NS = uuid.UUID("6f1c2a9e-3d4b-4c5e-8f70-112233445566")

def guid(name):
    return str(uuid.uuid5(NS, name)).upper()

def fields(text):
    out = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        name, kind = part.split(":")
        out.append((name.strip(), kind.strip()))
    return out

# kind -> (COM getter type, COM setter type, type-library type)
KINDS = {
    "text": ("BSTR", "BSTR", "VT_BSTR"),
    "otext": ("QyrComTypesLib::IOptionalString*", None, 'L"IOptionalString"'),
    "odouble": ("QyrComTypesLib::IOptionalFloat*", None, 'L"IOptionalFloat"'),
    "oint": ("QyrComTypesLib::IOptionalInt*", None, 'L"IOptionalInt"'),
    "obool": ("QyrComTypesLib::IOptionalBool*", None, 'L"IOptionalBool"'),
    "odate": ("QyrComTypesLib::IOptionalDate*", None, 'L"IOptionalDate"'),
    "oguid": ("QyrComTypesLib::IOptionalGuid*", None, 'L"IOptionalGuid"'),
    "ovec": ("QyrComTypesLib::IOptionalFloatVector2D*", None, 'L"IOptionalFloatVector2D"'),
    "osize": ("QyrComTypesLib::IOptionalSize2DFloat*", None, 'L"IOptionalSize2DFloat"'),
    "orange": ("QyrComTypesLib::IOptionalRangeFloat*", None, 'L"IOptionalRangeFloat"'),
    "orect": ("QyrComTypesLib::IOptionalRectangleFloat*", None, 'L"IOptionalRectangleFloat"'),
    "omatrix": ("QyrComTypesLib::IOptionalTransformationMatrix2D*", None, 'L"IOptionalTransformationMatrix2D"'),
    "date": ("DATE", "DATE", "VT_DATE"),
    "guid": ("GUID", "GUID", None),
    "enum": ("LONG", "LONG", "VT_I4"),
    "int": ("LONG", "LONG", "VT_I4"),
    "double": ("double", "double", "VT_R8"),
    "isize": ("QyrComTypesLib::ISize2DInt*", None, 'L"ISize2DInt"'),
    "irect": ("QyrComTypesLib::IRectangleInt*", None, 'L"IRectangleInt"'),
    "pos": ("QyrComTypesLib::IPosition3D*", None, 'L"IPosition3D"'),
}
for k, v in list(KINDS.items()):
    if v[1] is None:
        KINDS[k] = (v[0], v[0], v[2])

# Items: name -> (interface, base, fields). A list field is "Name:list:Item:Collection".
ITEMS = [
    ("Core", "ICore", fields("Text1:text,Text2:text,Guid:guid,ParentGuid:oguid,Md5Checksum:otext,PrivateChecksum:otext,FileName:otext,FileDatetime:odate,UserID:otext,Comment:otext,ApplicationSoftware:otext,ApplicationSoftwareVersion:otext,ApplicationComputerName:otext")),
    ("Instrument", "IInstrument", fields("AcquisitionServer:otext,AcquisitionServerVersion:otext,ControlSoftware:otext,ControlSoftwareVersion:otext,Manufacturer:text,InstrumentID:text,InstrumentClass:otext,InstrumentModel:otext,ComputerName:text")),
    ("Acquisition", "IAcquisition", fields("AcquisitionStartDatetime:odate,AcquisitionDatetime:date,AcquisitionID:oguid,BeamType:text,ColumnType:otext,SourceType:text")),
    ("Aperture", "IAperture", fields("Name:otext,Number:int,MechanismType:text,Type:text,Diameter:odouble,Index:oint,PositionOffset:ovec")),
    ("Optics", "IOptics", fields(
        "GunLensSetting:odouble,WehneltBias:odouble,ExtractorVoltage:odouble,GunShiftRaw:ovec,GunTiltRaw:ovec,AccelerationVoltage:odouble,DecelerationVoltage:odouble,SpotIndex:oint,SpotSize:odouble,"
        "C1LensIntensity:odouble,C2LensIntensity:odouble,C3LensIntensity:odouble,ObjectiveLensIntensity:odouble,IntermediateLensIntensity:odouble,DiffractionLensIntensity:odouble,Projector1LensIntensity:odouble,Projector2LensIntensity:odouble,LorentzLensIntensity:odouble,MiniCondenserLensIntensity:odouble,"
        "EmissionCurrent:odouble,BeamCurrent:odouble,BeamCurrentSelected:odouble,BeamDiameter:odouble,BeamConvergence:odouble,ScreenCurrent:odouble,LastMeasuredScreenCurrent:odouble,IlluminationOn:obool,IlluminationType:otext,IlluminationIntensityNormalized:odouble,"
        "FullScanFieldOfView:ovec,ScanFieldOfView:ovec,WorkingDistance:odouble,EucentricWorkingDistance:odouble,BeamTilt:ovec,ImageShift:ovec,BeamShift:ovec,SampleTiltCorrectionOn:obool,SamplePreTiltAngle:odouble,"
        "StigmatorRaw:ovec,GunStigmatorRaw:ovec,CondenserStigmatorRaw:ovec,ObjectiveStigmatorRaw:ovec,DiffractionStigmatorRaw:ovec,SphericalAberration:odouble,Focus:odouble,STEMFocus:odouble,Defocus:odouble,NominalMagnification:odouble,"
        "HighMagnificationMode:text,Apertures:list,OperatingMode:enum,TEMOperatingSubMode:text,OpticalMode:otext,ProjectorMode:enum,EFTEMOn:obool,ObjectiveLensMode:text,IlluminationMode:text,ProbeMode:enum,"
        "CameraLength:odouble,DiffractionFocus:odouble,CrossOverOn:obool,FibL0Voltage:odouble,FibL1Voltage:odouble,FibL2Voltage:odouble,FibSteering:ovec,GunFilamentSetting:odouble")),
    ("EnergyFilter", "IEnergyFilter", fields("AccelerationVoltageOffset:odouble,DriftTubeVoltage:odouble,EnergyShift:odouble,EnergySelectionSlitWidth:odouble,EnergySelectionSlitInserted:obool,EntranceApertureDiameter:odouble,EntranceApertureType:text")),
    ("Stage", "IStage", fields("StagePosition:pos,TiltAlpha:odouble,TiltBeta:odouble,Rotation:odouble,HolderType:otext,HolderTemperature:odouble,SampleLoader:otext")),
    ("Scan", "IScan", fields("DwellTime:odouble,ScanSize:isize,ScanArea:orect,MainsLockOn:obool,LineTime:odouble,LineIntegrationCount:oint,LineInterlacing:oint,FrameTime:odouble,AcquisitionTime:odouble,ScanRotation:odouble")),
    ("Vacuum", "IVacuum", fields("SamplePressure:odouble,VacuumMode:text,ElectronSourcePressure:odouble,IonSourcePressure:odouble,ElectronColumnPressure:odouble,IonColumnPressure:odouble,ProjectionChamberPressure:odouble")),
    ("BinaryResult", "IBinaryResult", fields(
        "AcquisitionUnit:text,CompositionType:text,ImageSize:osize,DetectorIndex:oint,Detector:otext,FilterType:otext,RecursiveFilterCoefficient:odouble,FilterFrameCount:oint,PixelSize:osize,PixelSizeXUnit:otext,PixelSizeYUnit:otext,PixelSizeXUnitPrefixPower:oint,PixelSizeYUnitPrefixPower:oint,"
        "Offset:ovec,IntensityScale:odouble,IntensityScaleUnit:otext,IntensityScaleUnitPrefixPower:oint,IntensityOffset:odouble,BlackLevel:odouble,WhiteLevel:odouble,Gamma:odouble,Sigma:odouble,Encoding:text,BitsPerPixel:oint,"
        "PixelValueMaximum:odouble,PixelValueMinimum:odouble,PixelValueMean:odouble,PixelValueStandardDeviation:odouble,Sharpness:odouble,SharpnessAlgorithm:otext,DigitalContrast:odouble,DigitalBrightness:odouble,ReferenceTransformation:omatrix,AcquisitionArea:orect")),
    ("Sample", "ISample", fields("SampleGuid:oguid,SampleID:otext,SampleDescription:otext,SampleSessionID:otext,RegionOfInterestID:otext")),
    ("Shutter", "IShutter", fields("Type:text,Position:text")),
    ("Detector", "IDetector", fields("DetectorName:text,DetectorType:otext,Inserted:obool,Enabled:obool")),
    ("ImagingDetector", "IImagingDetector", fields("ExposureMode:text,Gain:odouble,Binning:isize,ReadoutArea:irect,ExposureTime:double,ExposureTime2:odouble,PreExposureTime:odouble,PreExposurePauseTime:odouble,Shutters:list,DarkGainCorrectionType:enum,ScintillatorPixelSize:ovec,PostMagnification:odouble")),
    ("AnalyticalDetector", "IAnalyticalDetector", fields("MixContribution:odouble,ElevationAngle:odouble,AzimuthAngle:odouble,CollectionAngle:odouble,Dispersion:odouble,PulseProcessTime:odouble,RealTime:odouble,LiveTime:odouble,InputCountRate:odouble,OutputCountRate:odouble,Size:osize,ShutterState:enum,OffsetEnergy:odouble,ElectronicsNoise:odouble")),
    ("ScanningDetector", "IScanningDetector", fields("MixContribution:odouble,Signal:otext,Segments:otext,Gain:odouble,Offset:odouble,EnhancedGain:odouble,ContrastNormalized:odouble,BrightnessNormalized:odouble,GridVoltage:odouble,SuctionTubeVoltage:odouble,FrontEndVoltage:odouble,ConvertorElectrodeVoltage:odouble,ScintillatorVoltage:odouble,CollectionAngleRange:orange")),
    ("Gas", "IGas", fields("CrucibleTemperature:odouble,GasType:text")),
    ("GasInjectionSystem", "IGasInjectionSystem", fields("PortNumber:oint,PortName:otext,HeaterOn:obool,GasFlowOn:obool,NeedleState:enum,NeedleTemperature:odouble,Gases:list")),
]
LISTS = {("Optics", "Apertures"): ("IApertures", "IAperture"), ("ImagingDetector", "Shutters"): ("IShutters", "IShutter"),
         ("GasInjectionSystem", "Gases"): ("IGases", "IGas")}
KIND_IIDS = {"IScanningDetector": "503751EE-A18D-4D73-B758-18AB8F2AFF24", "IAnalyticalDetector": "DB468B37-9800-45B4-B88B-43F76AA140FD",
             "IImagingDetector": "E25C5858-2F28-45CE-A608-22C5F0989098"}
DETECTOR_KINDS = ("ImagingDetector", "AnalyticalDetector", "ScanningDetector")
SECTIONS = ["CustomProperties", "Core", "Instrument", "Acquisition", "Optics", "EnergyFilter", "Stage", "Scan", "Vacuum",
            "BinaryResult", "Detectors", "Sample", "GasInjectionSystems"]

def iid(name):
    return KIND_IIDS.get(name, guid(name))

def item(name):
    for n, i, f in ITEMS:
        if n == name:
            return n, i, f
    raise KeyError(name)

header = []
w = header.append
w("#pragma once")
w("// MetadataLib: the COM metadata object model (generated by platform/metadata/tools/generate.py from")
w("// one field table per section). Every interface is dual; a section or item has one getter-setter")
w("// pair per field in field order, a list field one getter of its collection.")
w("")
w('#include "MetadataLib/ComTypes.h"')
w("")
w("namespace MetadataLib {")
w("")
w('inline constexpr GUID LIBID_MetadataLib = QyrCom::GuidFromLiteral("%s");' % guid("MetadataLib"))
w('inline constexpr CLSID CLSID_Metadata = QyrCom::GuidFromLiteral("105B0615-F011-41C2-8E1F-80F9C4AC392C");')
w("")
for n, i, f in ITEMS:
    w("struct %s;" % i)
for c in ["IApertures", "IShutters", "IGases", "IGasInjectionSystems", "IDetectors", "ICustomProperties", "ICustomProperty"]:
    w("struct %s;" % c)
w("")

def decl_fields(iface, flist, owner):
    for fname, kind in flist:
        if kind == "list":
            coll, _ = LISTS[(owner, fname)]
            w("    virtual HRESULT get_%s(%s** value) = 0;" % (fname, coll))
            continue
        g, s, _ = KINDS[kind]
        w("    virtual HRESULT get_%s(%s* value) = 0;" % (fname, g))
        w("    virtual HRESULT put_%s(%s value) = 0;" % (fname, s))

for n, i, f in ITEMS:
    base = "IDetector" if n in DETECTOR_KINDS else "IDispatch"
    w("struct %s : %s {" % (i, base))
    w('    QYR_COM_UUID(%s, "%s");' % (i, iid(i)))
    decl_fields(i, f, n)
    w("};")
    w("")

def collection(coll, itemi, adds):
    w("struct %s : IDispatch {" % coll)
    w('    QYR_COM_UUID(%s, "%s");' % (coll, guid(coll)))
    w("    virtual HRESULT get_Count(LONG* count) = 0;")
    w("    virtual HRESULT get_Item(LONG index, %s** item) = 0;" % itemi)
    w("    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;   // not offered")
    for aname, ai in adds:
        w("    virtual HRESULT %s(%s** item) = 0;" % (aname, ai))
    w("};")
    w("")

collection("IApertures", "IAperture", [("Add", "IAperture")])
collection("IShutters", "IShutter", [("Add", "IShutter")])
collection("IGases", "IGas", [("Add", "IGas")])
collection("IGasInjectionSystems", "IGasInjectionSystem", [("Add", "IGasInjectionSystem")])
collection("IDetectors", "IDetector", [("AddScanningDetector", "IScanningDetector"), ("AddAnalyticalDetector", "IAnalyticalDetector"), ("AddImagingDetector", "IImagingDetector")])
w("struct ICustomProperty : IDispatch {")
w('    QYR_COM_UUID(ICustomProperty, "%s");' % guid("ICustomProperty"))
w("    virtual HRESULT get_Name(BSTR* name) = 0;")
w("    virtual HRESULT get_Value(VARIANT* value) = 0;")
w("    virtual HRESULT get_TypeCode(LONG* code) = 0;")
w("};")
w("")
w("struct ICustomProperties : IDispatch {")
w('    QYR_COM_UUID(ICustomProperties, "%s");' % guid("ICustomProperties"))
w("    virtual HRESULT get_Count(LONG* count) = 0;")
w("    virtual HRESULT get_Item(LONG index, ICustomProperty** item) = 0;")
w("    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;   // not offered")
w("    virtual HRESULT Lookup(BSTR name, VARIANT* value) = 0;")
w("    virtual HRESULT Add(BSTR name, VARIANT value, ICustomProperty** item) = 0;")
w("};")
w("")
w("struct IMetadata : IDispatch {")
w('    QYR_COM_UUID(IMetadata, "91D5C340-AFFE-4350-91D1-CA88F034E1D1");')
w("    virtual HRESULT get_SchemaVersion(BSTR* version) = 0;   // no caller uses it")
sec_iface = {"CustomProperties": "ICustomProperties", "Detectors": "IDetectors", "GasInjectionSystems": "IGasInjectionSystems"}
for s in SECTIONS:
    w("    virtual HRESULT get_%s(%s** section) = 0;" % (s, sec_iface.get(s, "I" + s)))
w("};")
w("")
w("} // namespace MetadataLib")
open("platform/metadata/include/MetadataLib/MetadataLib.h", "w").write("\n".join(header) + "\n")

# Type library tables.
tl = []
t = tl.append
t("// Generated by platform/metadata/tools/generate.py: the MetadataLib type library's interfaces.")
t("// Included inside a function of MetadataObjects.cpp with `using namespace ComStandIn`.")
def tl_fields(flist, owner, start):
    memid = start
    for fname, kind in flist:
        if kind == "list":
            coll, _ = LISTS[(owner, fname)]
            t('    PropGet(%d, L"%s", PtrTo(L"%s")),' % (memid, fname, coll))
        else:
            vtype = KINDS[kind][2]
            if vtype is None:   # GUIDs are records: described as an opaque pair of slots
                t('    Method(%d, L"get_%s", {In(L"unused", VT_I4)}),' % (memid, fname))
                t('    Method(%d, L"put_%s", {In(L"unused", VT_I4)}),' % (memid + 1000, fname))
            else:
                if vtype.startswith('L"'):
                    vtype = "PtrTo(%s)" % vtype
                t('    PropGet(%d, L"%s", %s),' % (memid, fname, vtype))
                t('    PropPut(%d, L"%s", %s),' % (memid, fname, vtype))
        memid += 1
    return memid
t("types.push_back(ComTypesReference());")
for n, i, f in ITEMS:
    if n in DETECTOR_KINDS:
        continue
    t('types.push_back(DualInterface(__uuidof(MetadataLib::%s), L"%s", {' % (i, i))
    tl_fields(f, n, 1)
    t("}));")
    if n == "Detector":
        for k in DETECTOR_KINDS:
            _, ki, kf = item(k)
            t('types.push_back(DualInterface(__uuidof(MetadataLib::%s), L"%s", {' % (ki, ki))
            tl_fields(kf, k, 100)
            t('}, L"IDetector"));')
def tl_collection(coll, itemi, adds):
    t('types.push_back(DualInterface(__uuidof(MetadataLib::%s), L"%s", {' % (coll, coll))
    t('    PropGet(1, L"Count", VT_I4),')
    t('    Method(2, L"Item", {In(L"index", VT_I4), RetVal(L"item", PtrTo(L"%s"))}),' % itemi)
    t('    PropGet(-4, L"_NewEnum", VT_UNKNOWN),')
    m = 3
    for aname, ai in adds:
        t('    Method(%d, L"%s", {RetVal(L"item", PtrTo(L"%s"))}),' % (m, aname, ai))
        m += 1
    t("}));")
# collections must come after their items but before users: emit them right after items (order matters for base only)
open("platform/metadata/src/MetadataLibTypes.inc", "w").write("\n".join(tl) + "\n")
tl2 = []
t = tl2.append
tl_collection("IApertures", "IAperture", [("Add", "IAperture")])
tl_collection("IShutters", "IShutter", [("Add", "IShutter")])
tl_collection("IGases", "IGas", [("Add", "IGas")])
tl_collection("IGasInjectionSystems", "IGasInjectionSystem", [("Add", "IGasInjectionSystem")])
tl_collection("IDetectors", "IDetector", [("AddScanningDetector", "IScanningDetector"), ("AddAnalyticalDetector", "IAnalyticalDetector"), ("AddImagingDetector", "IImagingDetector")])
open("platform/metadata/src/MetadataLibCollections.inc", "w").write("\n".join(tl2) + "\n")

# Stand-in forwarding methods, one macro use per field.
fw = []
f_ = fw.append
f_("// Generated by platform/metadata/tools/generate.py: the stand-in's field storage and methods.")
for n, i, f in ITEMS:
    f_("#define QYR_METADATA_FIELDS_%s(X, L) \\" % n)
    idx = 0
    for fname, kind in f:
        if kind == "list":
            coll, itemi = LISTS[(n, fname)]
            f_("    L(%s, %s, %s, %s) \\" % (i, fname, coll, itemi))
        else:
            f_("    X(%s, %s, %s, %d) \\" % (i, fname, kind, idx))
            idx += 1
    f_("")
    f_("#define QYR_METADATA_FIELD_COUNT_%s %d" % (n, idx))
    f_("")
open("platform/metadata/src/MetadataFields.inc", "w").write("\n".join(fw) + "\n")
open("shared/metadata/src/MetadataFields.inc", "w").write("\n".join(fw) + "\n")
print("ok")
