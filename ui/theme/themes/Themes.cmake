# Assembles the themes of this folder as the theme repository bin/themes: each theme's files, the
# DejaVu Sans fonts, the library's icons as the icon theme's "standard" folder (so every name the
# style asks the icon theme for resolves through the theme itself) and the theme's compiled ".rcc".
# bin/Themes links to it: the themed application's default folder is "Themes", the shell's "themes".
set(paletra_themes_src "${CMAKE_CURRENT_SOURCE_DIR}/themes")
set(paletra_themes_out "${CMAKE_BINARY_DIR}/bin/themes")
find_file(paletra_dejavu_sans DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
find_file(paletra_dejavu_sans_bold DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
if(NOT paletra_dejavu_sans)
    message(FATAL_ERROR "DejaVuSans.ttf not found: install fonts-dejavu-core")
endif()
get_target_property(paletra_rcc Qt5::rcc IMPORTED_LOCATION)
file(GLOB_RECURSE paletra_theme_files CONFIGURE_DEPENDS "${paletra_themes_src}/Dusk/*" "${paletra_themes_src}/Probe/*")
file(GLOB paletra_art_icons CONFIGURE_DEPENDS "${paletra_art_dir}/Icons/*.svg")

set(paletra_theme_commands)
foreach(theme Dusk Probe)
    set(out "${paletra_themes_out}/${theme}")
    set(images "${out}/Images/${theme}")
    list(APPEND paletra_theme_commands
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "${out}"
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${paletra_themes_src}/${theme}" "${out}"
        COMMAND "${CMAKE_COMMAND}" -E rm -rf "${images}/rcc"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${out}/Fonts"
        COMMAND "${CMAKE_COMMAND}" -E copy "${paletra_dejavu_sans}" "${paletra_dejavu_sans_bold}" "${out}/Fonts/"
        COMMAND "${CMAKE_COMMAND}" -E copy_directory "${paletra_art_dir}/Icons" "${images}/standard"
        COMMAND "${paletra_rcc}" --binary "${paletra_themes_src}/${theme}/Images/${theme}/rcc/icons.qrc"
                -o "${images}/scalable/${theme}.rcc")
endforeach()

add_custom_command(
    OUTPUT "${paletra_themes_out}/.assembled"
    ${paletra_theme_commands}
    COMMAND "${CMAKE_COMMAND}" -E create_symlink themes "${CMAKE_BINARY_DIR}/bin/Themes"
    COMMAND "${CMAKE_COMMAND}" -E touch "${paletra_themes_out}/.assembled"
    DEPENDS ${paletra_theme_files} ${paletra_art_icons}
    COMMENT "Assembling the theme repository bin/themes"
    VERBATIM)
add_custom_target(paletra_themes DEPENDS "${paletra_themes_out}/.assembled")
