// The engine's options: names, kinds, defaults and current value texts.
#pragma once

void option_setup();
bool option_assign(const char* name, const char* value);
const char* option_value_text(const char* name);
int option_value_int(const char* name);
bool option_value_flag(const char* name);
