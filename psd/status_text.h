// What each load status means, for people reading orvane-cli's output: the
// code's name as the loader spells it and one line saying why a load ends so.
#pragma once

// "PSD_OK", "PSD_ERR_ZIP", ...; "unknown" for a value the loader never returns.
const char* StatusName(int status);

// One line of plain English, without a trailing full stop.
const char* StatusExplanation(int status);
