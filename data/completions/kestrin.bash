# bash completion for kestrin(1)                               -*- shell-script -*-

_kestrin()
{
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local sub=${words[1]} opts
  if ((cword == 1)); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '-h --help --version --home --free --no-history' -- "$cur"))
    else
      COMPREPLY=($(compgen -W 'serve scan view history' -- "$cur"))
    fi
    return
  fi

  case $sub in
    serve) opts='-h --help --port --listen --open --no-history' ;;
    scan) opts='-h --help --json --depth --top --export --reclaimable --no-history --compare' ;;
    history) opts='-h --help' ;;
    view) opts='-h --help --keep-in-history --no-history' ;;
    *) return ;;
  esac

  case $prev in
    --port | --listen | --depth | --top)
      return # a number or an address: nothing to offer
      ;;
    --export)
      local IFS=$'\n'
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -W '-' -- "$cur"))
      if declare -F _filedir >/dev/null; then
        _filedir
      else
        COMPREPLY+=($(compgen -f -- "$cur"))
      fi
      return
      ;;
  esac

  # scan's and history's PATH or view's FILE, unless it is already there (option values are not paths).
  local i have_path=
  for ((i = 2; i < cword; i++)); do
    case ${words[i]} in
      --port | --listen | --depth | --top | --export) ((i++)) ;;
      -*) ;;
      *) have_path=1 ;;
    esac
  done
  if [[ ($sub == scan || $sub == history) && ! $have_path && $cur != -* ]]; then
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if declare -F _filedir >/dev/null; then
      _filedir -d
    else
      COMPREPLY=($(compgen -d -- "$cur"))
    fi
    return
  fi
  if [[ $sub == view && ! $have_path && $cur != -* ]]; then
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if declare -F _filedir >/dev/null; then
      _filedir
    else
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return
  fi

  COMPREPLY=($(compgen -W "$opts" -- "$cur"))
} &&
  complete -F _kestrin kestrin
