/* Added to the default layout, not in place of it: keeps the .qtversion sections (see CMakeLists.txt). */
SECTIONS { .qtversion : { KEEP(*(.qtversion)) } } INSERT AFTER .data;
