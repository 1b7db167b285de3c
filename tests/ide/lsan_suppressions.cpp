// fontconfig keeps its configuration and caches for the life of the process
// (the editor's face choice never frees them: a window program's toolkit
// shares them), and a few of its blocks are unreachable from its globals:
// they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
