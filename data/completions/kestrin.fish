# fish completion for kestrin(1)

set -l top __fish_use_subcommand
set -l serve '__fish_seen_subcommand_from serve'
set -l scan '__fish_seen_subcommand_from scan'
set -l view '__fish_seen_subcommand_from view'
# history's conditions: fish keeps its own list of typed commands in $history.
set -l listing '__fish_seen_subcommand_from history'

complete -c kestrin -f

complete -c kestrin -n $top -s h -l help -d 'Print the usage summary and exit'
complete -c kestrin -n $top -l version -d 'Print the version number and exit'
complete -c kestrin -n $top -l no-history -d 'Store nothing in the history of scans and cleans'
complete -c kestrin -n $top -l home -d 'Scan the home folder in the app'
complete -c kestrin -n $top -l free -d 'Then show what can be freed'
complete -c kestrin -n $top -a serve -d 'Browser mode on the loopback address'
complete -c kestrin -n $top -a scan -d 'Scan a folder and print what uses the space'
complete -c kestrin -n $top -a view -d 'Open a scan file in the app, to look at only'
complete -c kestrin -n $top -a history -d 'List the stored scans, newest first'

complete -c kestrin -n $serve -s h -l help -d 'Print the usage summary and exit'
complete -c kestrin -n $serve -l port -x -d 'TCP port (default: any free port)'
complete -c kestrin -n $serve -l listen -x -d 'Address to listen on, which the browser will use'
complete -c kestrin -n $serve -l open -d 'Open the page in the default browser'
complete -c kestrin -n $serve -l no-history -d 'Store nothing in the history of scans and cleans'

complete -c kestrin -n $scan -s h -l help -d 'Print the usage summary and exit'
complete -c kestrin -n $scan -l json -d 'Print one JSON object instead of the report'
complete -c kestrin -n $scan -l depth -x -d 'Levels of largest items below the folder (at most 3)'
complete -c kestrin -n $scan -l top -x -d 'Largest items shown per level (at most 64)'
complete -c kestrin -n $scan -l export -r -F -a - -d 'Write the tree for ncdu (-: standard output)'
complete -c kestrin -n $scan -l reclaimable -d 'List what can be freed instead of the largest items'
complete -c kestrin -n $scan -l no-history -d 'Do not store the scan in the history'
complete -c kestrin -n $scan -l compare -d 'Then what grew since a stored scan (its id, or last)'
complete -c kestrin -n $scan -a '(__fish_complete_directories)'

complete -c kestrin -n $view -s h -l help -d 'Print the usage summary and exit'
complete -c kestrin -n $view -l keep-in-history -d "Store the file's scan in the history"
complete -c kestrin -n $view -l no-history -d 'Store nothing in the history of scans and cleans'
complete -c kestrin -n $view -F -d 'Scan file'

complete -c kestrin -n $listing -s h -l help -d 'Print the usage summary and exit'
complete -c kestrin -n $listing -a '(__fish_complete_directories)'
