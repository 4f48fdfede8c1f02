#include "TolvaneApp.h"

// The one application object, constructed before the entry function runs.
CTolvaneApp theApp;
