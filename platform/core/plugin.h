#pragma once
// Plugins: the parts of Quillmarks that only some commands use (windows, the session bus, OLE
// objects, workbooks, the filer's schema check), each a module quillmarks-NAME.so opened on
// first use, so the programs start with the fill path's libraries alone.
//
// The modules live in the plugin folder: QUILLMARKS_PLUGIN_DIR when set, otherwise the folder
// that the build and the install both keep beside the program's own (bin/../lib/quillmarks/plugins,
// by the install's library folder). A module stays loaded until the process ends. Each one
// offers plain functions by C name (extern "C", QM_PLUGIN_EXPORT) that take and return this
// project's own types: a module and its program are built together from the same sources.
#include <QString>

#define QM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace platform {

// The folder the modules are read from.
QString PluginDirectory();

// The address of `symbol` in quillmarks-NAME.so, opening the module on first use. Throws
// platform::Error when the module is missing or cannot be loaded, naming the file and why.
void* PluginSymbol(const char* name, const char* symbol);

template <class Function>
Function* PluginFunction(const char* name, const char* symbol) {
    return reinterpret_cast<Function*>(PluginSymbol(name, symbol));
}

}  // namespace platform
