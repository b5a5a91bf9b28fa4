// A plug-in that needs a library the tests leave out of its folder, so it cannot be loaded.
extern "C" int GantryTestPluginDependency();

extern "C" __attribute__((visibility("default"))) bool SupportsInstrumentServer()
{
    return GantryTestPluginDependency() != 0;
}

extern "C" __attribute__((visibility("default"))) void* CreateInstrumentControl()
{
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) void DestroyInstrumentControl(void*) {}
