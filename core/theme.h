#pragma once

#include <QString>

// Name of the native style the application theme is derived from on this platform.
QString baseStyleName();

// The application theme: one rule per widget kind, built from the module colour constants.
QString applicationStyleSheet();
