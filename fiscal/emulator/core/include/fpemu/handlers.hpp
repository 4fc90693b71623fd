// The command handlers of the executor's table. Each reads its data through
// the cursor, answers a result code and sets the reply.
#pragma once

namespace fpemu {

// Memory, fiscal memory and identification.
int cmd_status();          // '0'
int cmd_memory_reset();    // '2'
int cmd_ready();           // '5'
int cmd_geometry();        // '>'
int cmd_format();          // 'D'
int cmd_serial();          // 'E'
int cmd_owner();           // 'F'
int cmd_clear_event();     // 'L'
int cmd_read_memory();     // 'P'
int cmd_identification();  // 'Q'
int cmd_reload_owners();   // 'V'
int cmd_read_owner();      // 'X'
int cmd_read_event();      // 'Y'
int cmd_write_byte();      // '_'
int cmd_read_parameter();  // 'p'
// Devices and programming.
int cmd_sensors();   // 'S'
int cmd_drawer();    // 'T'
int cmd_feed();      // 'U'
int cmd_program();   // 'W'
int cmd_tax_rate();  // 'Z'
// The clock.
int cmd_read_clock();   // 'R'
int cmd_summer_time();  // '\'
int cmd_set_clock();    // 'c'

}  // namespace fpemu
