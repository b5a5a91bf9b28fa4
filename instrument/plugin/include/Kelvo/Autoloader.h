/*
 * Declares the abstract interfaces through which clients drive the autoloader and read its
 * temperatures, with the enumerations they exchange. The root hands out its two parts by
 * reference, so callers do not own them. Long operations are split into an availability query, a
 * call that starts the work and a separate wait with a timeout. Sample-manager state can be polled
 * through getters or followed through callbacks, while the temperature side offers polling only.
 */
#pragma once
// The autoloader: its root with the temperature control and the sample manager (the robot that
// initialises itself, loads and unloads cartridges, takes the cassette's inventory, and docks and
// undocks the cassette), and the six temperatures.

#include "Kelvo/Subscription.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Qyr::Tem::Kelvo {

// The server's numbers; the names are this system's.
enum class AutoloaderFeatureStatus : std::int32_t { Unavailable = 0, Available = 1, Busy = 2 };
// Numbering starts at 1, so a zero-initialised value matches none of the names.
enum class AutoloaderState : std::int32_t {
    NotInitialized = 1, Initializing = 2, Ready = 3, LoadingCartridge = 4, UnloadingCartridge = 5, Inventory = 6,
    Docking = 7, Undocking = 8, CassetteUndocked = 9, CoolingDown = 10, WarmingUp = 11, Recovering = 12, Paused = 13,
    Error = 14, Disabled = 15
};
// One value for each start and wait pair of the sample manager; it tells the shared completion
// callback which action ended. The forced refill of the temperature control has no value here.
enum class SampleManagerActions : std::int32_t {
    Initialize = 0, LoadCartridge = 1, UnloadCartridge = 2, CassetteInventory = 3, DockCassette = 4, UndockCassette = 5
};
// A progress message's number (0 to 47); the server gives its text.
enum class StatusDetails : std::int32_t { None = 0, Last = 47 };
enum class CassetteSlotState : std::int32_t { Unknown = 0, Empty = 1, Occupied = 2, Error = 3 };
// The cassette slots 1 to 12, the stage (100) and the docker's transfer position (101).
enum class AutoloaderSlotInfo : std::int32_t {
    // Only the first slot carries a number and the next eleven count up from it, so Slot12 is 12.
    // A name inserted among them would shift all later slots. The jump to 100 means a loop over
    // cassette slots has to end at 12.
    Slot1 = 1, Slot2, Slot3, Slot4, Slot5, Slot6, Slot7, Slot8, Slot9, Slot10, Slot11, Slot12, Stage = 100, Docker = 101
};
// Shares names with AutoloaderState but not numbers: CoolingDown is 3 here and 10 there, Error 9
// against 14. Never carry a raw number from one to the other. Here too 0 has no name.
enum class TemperatureState : std::int32_t {
    Unknown = 1, Warm = 2, CoolingDown = 3, Cold = 4, Refilling = 5, LowLevel = 6, Empty = 7, WarmingUp = 8, Error = 9,
    Disabled = 10
};

// Starting and waiting are separate calls, so a client can do other work between them or rely on
// the completion callback instead of waiting.
class ISampleManager {
public:
    virtual ~ISampleManager() = default;
    virtual void StartInitialize() = 0;
    // The timeout is in whole seconds, as in the other waits of this interface; a value meant as
    // milliseconds would wait a thousand times longer.
    virtual void WaitForInitialize(int secondsTimeout) = 0;
    virtual bool IsInitializeAvailable() = 0;
    virtual void StartLoadCartridge(AutoloaderSlotInfo slot) = 0;
    virtual void WaitForLoadCartridge(int secondsTimeout) = 0;
    // Asked per slot, unlike the other availability queries, because loading is the one action
    // that takes a slot.
    virtual bool IsLoadCartridgeAvailable(AutoloaderSlotInfo slot) = 0;
    // Takes no slot; the origin of the cartridge on the stage can be read with
    // GetStageCartridgeOriginSlot.
    virtual void StartUnloadCartridge() = 0;
    virtual void WaitForUnloadCartridge(int secondsTimeout) = 0;
    virtual bool IsUnloadCartridgeAvailable() = 0;
    virtual void StartCassetteInventory() = 0;
    virtual void WaitForCassetteInventory(int secondsTimeout) = 0;
    virtual bool IsCassetteInventoryAvailable() = 0;
    virtual void StartDockCassette() = 0;
    virtual void WaitForDockCassette(int secondsTimeout) = 0;
    virtual bool IsDockCassetteAvailable() = 0;
    virtual void StartUndockCassette() = 0;
    virtual void WaitForUndockCassette(int secondsTimeout) = 0;
    virtual bool IsUndockCassetteAvailable() = 0;
    // The count is read at run time, whereas the enumeration always names twelve slots; bound a
    // loop by this count.
    virtual std::int32_t GetNumberOfCassetteSlots() = 0;
    virtual CassetteSlotState GetSlotState(AutoloaderSlotInfo slot) = 0;
    // Three-valued, so a client can tell busy from unavailable, which the plain bool of
    // IsDockCassetteAvailable cannot express.
    virtual AutoloaderFeatureStatus GetDockCassetteState() = 0;
    virtual AutoloaderFeatureStatus GetUndockCassetteState() = 0;
    virtual bool IsCassetteInDocker() = 0;
    virtual AutoloaderState GetAutoloaderState() = 0;
    virtual StatusDetails GetProgress() = 0;
    // Turns a number from GetProgress or from a progress callback into text.
    virtual std::string GetProgressString(StatusDetails details) = 0;
    virtual bool GetLeaveCartridgeOnStage() = 0;
    virtual void SetLeaveCartridgeOnStage(bool leave) = 0;
    virtual AutoloaderSlotInfo GetStageCartridgeOriginSlot() = 0;
    virtual std::string GetCassetteSlotDescription(AutoloaderSlotInfo slot) = 0;
    virtual std::int64_t GetLastCassetteLoad() = 0;
    virtual bool IsGetProgressSupported() = 0;
    virtual Subscription SubscribeDockCassetteStateChanged(std::function<void(AutoloaderFeatureStatus, bool)> callback) = 0;
    virtual Subscription SubscribeUndockCassetteStateChanged(std::function<void(AutoloaderFeatureStatus, bool)> callback) = 0;
    virtual Subscription SubscribeCassetteInDockerChanged(std::function<void(bool)> callback) = 0;
    // Has the same callback type as SubscribeProgressChanged below, so the compiler does not
    // notice when one is used for the other.
    virtual Subscription SubscribeProgressDetailsChanged(std::function<void(StatusDetails)> callback) = 0;
    virtual Subscription SubscribeProgressChanged(std::function<void(StatusDetails)> callback) = 0;
    virtual Subscription SubscribeAutoloaderStateChanged(std::function<void(AutoloaderState)> callback) = 0;
    virtual Subscription SubscribeLeaveCartridgeOnStageChanged(std::function<void(bool)> callback) = 0;
    virtual Subscription SubscribeLastCassetteLoadChanged(std::function<void(std::int64_t)> callback) = 0;
    // One subscription serves all six actions, so a callback has to check its first argument
    // before acting.
    virtual Subscription SubscribeAsyncActionFinished(std::function<void(SampleManagerActions, bool)> callback) = 0;
};

// Temperatures in the server's unit (kelvin on the simulated server), unchanged.
class IAutoloaderTemperatures {
public:
    virtual ~IAutoloaderTemperatures() = default;
    virtual double GetAutoloaderDewar() = 0;
    virtual double GetColumnDewar() = 0;
    virtual double GetCartridge() = 0;
    virtual double GetCassette() = 0;
    virtual double GetDocker() = 0;
    virtual double GetHolder() = 0;
};

// The refill follows the same order as the sample manager's actions: ask whether it is available,
// start it, then wait.
class ITemperatureControl {
public:
    virtual ~ITemperatureControl() = default;
    virtual IAutoloaderTemperatures& GetTemperature() = 0;
    virtual TemperatureState GetCurrentState() = 0;
    virtual bool IsForcedRefillAvailable() = 0;
    virtual void StartForcedRefill() = 0;
    virtual void WaitForForcedRefill(int secondsTimeout) = 0;
};

class IAutoloader {
public:
    virtual ~IAutoloader() = default;
    virtual ITemperatureControl& GetTemperatureControl() = 0;
    virtual ISampleManager& GetSampleManager() = 0;
};

} // namespace Qyr::Tem::Kelvo
