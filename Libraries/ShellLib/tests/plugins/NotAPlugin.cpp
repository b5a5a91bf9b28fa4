// A shared library that is not a Qt plug-in.
extern "C" int HullmodTestNotAPluginValue()
{
    return 42;
}
