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
// The fiscal coupon and the end of documents.
int cmd_open_coupon();            // '8'
int cmd_end_document();           // '9'
int cmd_cancel_coupon();          // ':'
int cmd_item();                   // ';'
int cmd_discount_last();          // '<'
int cmd_cancel_previous();        // '@'
int cmd_can_cancel_previous();    // 'B'
int cmd_total();                  // 'O'
int cmd_can_discount_subtotal();  // ']'
int cmd_discount_subtotal();      // '^'
int cmd_cancel_item();            // 'd'
int cmd_read_item();              // 'e'
int cmd_surcharge_subtotal();     // 'f'
int cmd_descriptive_line();       // 'g'
int cmd_keep_subtotal();          // 'h'
int cmd_payment();                // 'i'
int cmd_change();                 // 'j'
int cmd_publicity_line();         // 'o'
int cmd_surcharge_last();         // 's'
int cmd_discount_item();          // 'x'
// The day.
int cmd_open_day();     // '1'
int cmd_x_reading();    // '3'
int cmd_z_reduction();  // '4'
// Fiscal-memory readings.
int cmd_reading_by_dates();       // 'G'
int cmd_reading_by_reductions();  // 'H'
int cmd_reading_complete();       // 'q'
// Non-fiscal documents and programming.
int cmd_open_voucher();   // '7'
int cmd_open_linked();    // '?'
int cmd_header_line();    // 'r'
int cmd_reserve_lines();  // '['
int cmd_print_header();   // '6'
int cmd_print_owner();    // 'J'
// Devices.
int cmd_authenticate();  // 'n'
int cmd_cheque();        // 'k'
int cmd_read_cmc7();     // 'v'
int cmd_bar_code();      // 'w'
int cmd_long_data();     // 'y'
// The clock.
int cmd_read_clock();   // 'R'
int cmd_summer_time();  // '\'
int cmd_set_clock();    // 'c'

}  // namespace fpemu
