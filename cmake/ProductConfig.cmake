# Product values fixed when the program is built. This is the only file that spells them.
# Any of them can be replaced at configure time with -DNAME=value.

# Passphrases of the settings record, the index records and storage-file headers.
set(QM_SETTINGS_PASSPHRASE "^VMKc848/tb^1-fJQTpU>quZ5<Z_](&5(Xg*2]>W5]DPJPrksotE]YU6beGzcF9")
set(QM_INDEX_PASSPHRASE "b:^+SqL8YOux%%#h)JSRV]1l~!d41C|l=rd:|b^hCcEcnDr8|2TwdjQb3]*7j3g")
set(QM_STORAGE_PASSPHRASE "g{qbFblqP/fMsiuq4VDBIj.lA<knEQQ(l[Fyyt_]SCS]|NRRfR1s+h=(-AkHRpG")

# Marker of a valid settings record, and the texts that stand in unused credential fields.
set(QM_ACCEPTED_MARKER "{1326a241-f67e-43f9-ae88-8c8b34185a11}")
set(QM_NO_SMART_KEY_MARKER "{cd037240-e60b-4991-8c73-0a9589efef71}")
set(QM_NO_SECURITY_ID_MARKER "{2f1e677b-aa04-4bd8-b2fd-5f34ef2e13ac}")
set(QM_SMART_KEY_USER_ID "{c0df203e-0b6e-4fd8-8fb3-463b156b87a9}")
set(QM_SMART_KEY_PASSWORD "{5af85f52-7b0b-48db-889f-e1aacb722633}")

# Names and addresses shown to the user.
set(QM_PRODUCT_TITLE "Quillmere")
set(QM_MAKER_NAME "Tessaryn")
set(QM_SUPPORT_URL "https://quillmere.example.org/support")
set(QM_FEEDBACK_URL "https://quillmere.example.org/feedback")

set(QM_PRODUCT_VALUES
    QM_SETTINGS_PASSPHRASE QM_INDEX_PASSPHRASE QM_STORAGE_PASSPHRASE
    QM_ACCEPTED_MARKER QM_NO_SMART_KEY_MARKER QM_NO_SECURITY_ID_MARKER
    QM_SMART_KEY_USER_ID QM_SMART_KEY_PASSWORD
    QM_PRODUCT_TITLE QM_MAKER_NAME QM_SUPPORT_URL QM_FEEDBACK_URL)

# A value given on the command line wins over the default above.
foreach(name IN LISTS QM_PRODUCT_VALUES)
    if(DEFINED CACHE{${name}})
        set(${name} "$CACHE{${name}}")
    endif()
    if("${${name}}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "${name} must not contain quotes or backslashes")
    endif()
endforeach()
