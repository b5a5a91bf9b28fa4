// The library the plug-in "needs a dependency" links; the tests leave it out of the folder.
extern "C" __attribute__((visibility("default"))) int GantryTestPluginDependency()
{
    return 1;
}
