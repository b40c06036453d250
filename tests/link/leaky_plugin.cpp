// A plug-in that calls into the host emulation's own namespace, which the
// field host does not have: the link checks must refuse it.
namespace zozhost {
void emitLeak();
}

extern "C" __attribute__((visibility("default"))) void* get_providers()
{
    zozhost::emitLeak();
    return nullptr;
}
