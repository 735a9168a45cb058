# fish completion for tobrin-search. Installed as
# /usr/share/fish/vendor_completions.d/tobrin-search.fish.
complete -c tobrin-search -f
complete -c tobrin-search -l regex -d 'Take SEARCH as a regular-expression pattern'
complete -c tobrin-search -l posts-only -d 'Visit only the posts of the journal, each once'
complete -c tobrin-search -l confirm-adult -d 'Confirm adult-content notices and search the pages behind them'
complete -c tobrin-search -s q -l quiet -d 'Print nothing; stop at the first post with a hit'
complete -c tobrin-search -s l -l files-with-matches -d 'Print the address of each post with a hit'
complete -c tobrin-search -s c -l count -d 'Print the number of posts with a hit'
complete -c tobrin-search -s m -l max-count -x -d 'Stop after NUM posts with a hit'
complete -c tobrin-search -l json -d 'Print the run as JSON Lines'
complete -c tobrin-search -l color -f -a 'auto always never' -d 'Mark hit lines in colour'
complete -c tobrin-search -l colour -f -a 'auto always never' -d 'Mark hit lines in colour'
complete -c tobrin-search -s o -l output -r -F -d 'Write the report to a folder or file'
complete -c tobrin-search -l no-report -d 'Write no report'
complete -c tobrin-search -l open -d "Open the finished report in the desktop's viewer"
complete -c tobrin-search -l service -x -d 'Journal service address (http or https)'
complete -c tobrin-search -l timeout -x -d 'Give up on an answer that sends nothing for SECONDS'
complete -c tobrin-search -l user-agent -x -d 'The User-Agent to send'
complete -c tobrin-search -l online -d 'Turn the stored offline switch off and exit'
complete -c tobrin-search -l offline -d 'Turn the stored offline switch on and exit'
complete -c tobrin-search -l cookies -r -F -d 'Merge a cookies.txt into the cookie jar'
complete -c tobrin-search -l cookies-from -x -a 'firefox firefox:' -d "Merge a browser's cookies"
complete -c tobrin-search -l sign-in -x -d 'Sign in to the journal service as USER'
complete -c tobrin-search -l password-stdin -d 'With --sign-in, read the password from standard input'
complete -c tobrin-search -l remember -d 'With --sign-in, ask for the long session of 60 days'
complete -c tobrin-search -l sign-out -d 'End the session at the journal service'
complete -c tobrin-search -s h -l help -d 'Show the usage, the options and the exit statuses'
complete -c tobrin-search -s V -l version -d 'Show the version'
