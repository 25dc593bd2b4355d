<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Notification</name>
    <message>
        <source>%1
Press %2 to try again.</source>
        <translation>%1
Press %2 to try again.</translation>
    </message>
    <message>
        <source>%1
Reconnecting by itself.</source>
        <translation>%1
Reconnecting by itself.</translation>
    </message>
    <message>
        <source>%1 redirect to %2</source>
        <translation>%1 redirect to %2</translation>
    </message>
    <message numerus="yes">
        <source>(and %n more)</source>
        <translation>
            <numerusform>(and %n more)</numerusform>
            <numerusform>(and %n more)</numerusform>
        </translation>
    </message>
    <message>
        <source>Authorization refused</source>
        <translation>Authorization refused</translation>
    </message>
    <message>
        <source>Authorize again</source>
        <translation>Authorize again</translation>
    </message>
    <message>
        <source>Check the system clock</source>
        <translation>Check the system clock</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP status %1</translation>
    </message>
    <message>
        <source>HTTP status %1: %2</source>
        <translation>HTTP status %1: %2</translation>
    </message>
    <message>
        <source>Network error: %1</source>
        <translation>Network error: %1</translation>
    </message>
    <message>
        <source>No certificate file &quot;veri.cer&quot; was found, first looked for as %1. It holds the PEM certificates of the authorities that the stream&apos;s host is checked against; see the manual page.</source>
        <translation>No certificate file &quot;veri.cer&quot; was found, first looked for as %1. It holds the PEM certificates of the authorities that the stream&apos;s host is checked against; see the manual page.</translation>
    </message>
    <message>
        <source>Nothing arrived for %1 s</source>
        <translation>Nothing arrived for %1 s</translation>
    </message>
    <message>
        <source>Post not sent</source>
        <translation>Post not sent</translation>
    </message>
    <message>
        <source>Service not reached</source>
        <translation>Service not reached</translation>
    </message>
    <message>
        <source>Settings are not saved</source>
        <translation>Settings are not saved</translation>
    </message>
    <message>
        <source>Stream back</source>
        <translation>Stream back</translation>
    </message>
    <message>
        <source>Stream lost</source>
        <translation>Stream lost</translation>
    </message>
    <message>
        <source>TLS error</source>
        <translation>TLS error</translation>
    </message>
    <message>
        <source>The connection to %1 is not trusted: %2</source>
        <translation>The connection to %1 is not trusted: %2</translation>
    </message>
    <message>
        <source>The post did not reach the service: %1</source>
        <translation>The post did not reach the service: %1</translation>
    </message>
    <message>
        <source>The service closed the stream</source>
        <translation>The service closed the stream</translation>
    </message>
    <message>
        <source>The service could not be reached during the authorization (%1); nothing was authorized. Check the network, then press %2 again.</source>
        <translation>The service could not be reached during the authorization (%1); nothing was authorized. Check the network, then press %2 again.</translation>
    </message>
    <message>
        <source>The service refused the PIN (%1): it is wrong or has expired. Press %2 and type the new PIN.</source>
        <translation>The service refused the PIN (%1): it is wrong or has expired. Press %2 and type the new PIN.</translation>
    </message>
    <message>
        <source>The service refused the post: %1</source>
        <translation>The service refused the post: %1</translation>
    </message>
    <message>
        <source>The service refused the stored access token (%1: %2).</source>
        <translation>The service refused the stored access token (%1: %2).</translation>
    </message>
    <message>
        <source>The service refused to start the authorization (%1): it does not accept this client&apos;s consumer key. Check the consumer key and press %2 again.</source>
        <translation>The service refused to start the authorization (%1): it does not accept this client&apos;s consumer key. Check the consumer key and press %2 again.</translation>
    </message>
    <message>
        <source>The settings folder %1 is not used: it is %2. Settings, commands and the authorization last only until the window is closed.</source>
        <translation>The settings folder %1 is not used: it is %2. Settings, commands and the authorization last only until the window is closed.</translation>
    </message>
    <message>
        <source>Timeline not started</source>
        <translation>Timeline not started</translation>
    </message>
    <message>
        <source>check the system clock</source>
        <translation>check the system clock</translation>
    </message>
    <message>
        <source>network error %1</source>
        <translation>network error %1</translation>
    </message>
    <message>
        <source>own posts</source>
        <translation>own posts</translation>
    </message>
    <message>
        <source>stream</source>
        <translation>stream</translation>
    </message>
    <message>
        <source>the service&apos;s clock is %1 s ahead of this system&apos;s; set the system clock right</source>
        <translation>the service&apos;s clock is %1 s ahead of this system&apos;s; set the system clock right</translation>
    </message>
    <message>
        <source>the service&apos;s clock is %1 s behind this system&apos;s; set the system clock right</source>
        <translation>the service&apos;s clock is %1 s behind this system&apos;s; set the system clock right</translation>
    </message>
    <message>
        <source>「%1」</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>reply of %1 bytes too large, read no further</source>
        <translation>reply of %1 bytes too large, read no further</translation>
    </message>
    <message>
        <source>reply of more than %1 bytes too large, read no further</source>
        <translation>reply of more than %1 bytes too large, read no further</translation>
    </message>
    <message>
        <source>timed out after %1 s</source>
        <translation>timed out after %1 s</translation>
    </message>
    <message>
        <source>The service refused the time of the %1 request (%2): %3. The stream waits for %4 once the clock is right.</source>
        <translation>The service refused the time of the %1 request (%2): %3. The stream waits for %4 once the clock is right.</translation>
    </message>
    <message>
        <source>In the window, press %1, allow access on the page that opens, type the PIN shown there into the PIN field and press %2.</source>
        <translation>In the window, press %1, allow access on the page that opens, type the PIN shown there into the PIN field and press %2.</translation>
    </message>
    <message>
        <source>PIN not used</source>
        <translation>PIN not used</translation>
    </message>
    <message>
        <source>No authorization is under way, so the PIN was not sent. Press %1, then type the PIN of the page that opens.</source>
        <translation>No authorization is under way, so the PIN was not sent. Press %1, then type the PIN of the page that opens.</translation>
    </message>
    <message>
        <source>Open the authorization page</source>
        <translation>Open the authorization page</translation>
    </message>
    <message>
        <source>No browser opened the authorization page. Open this address yourself and type the PIN it shows:
%1</source>
        <translation>No browser opened the authorization page. Open this address yourself and type the PIN it shows:
%1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>The service refused the time of the stream&apos;s request. Once the system clock is right, press %1.</source>
        <translation>The service refused the time of the stream&apos;s request. Once the system clock is right, press %1.</translation>
    </message>
    <message>
        <source>The service refused the stored access token. The stream starts again once %1 has authorized the account.</source>
        <translation>The service refused the stored access token. The stream starts again once %1 has authorized the account.</translation>
    </message>
    <message>
        <source>Stream stopped</source>
        <translation>Stream stopped</translation>
    </message>
    <message>
        <source>The timeline is live again after %1. Posts of that time may be missing from it.</source>
        <translation>The timeline is live again after %1. Posts of that time may be missing from it.</translation>
    </message>
    <message>
        <source>No command for this chord</source>
        <translation>No command for this chord</translation>
    </message>
    <message>
        <source>Ctrl+%1 is only part of command keys: hold Ctrl until the whole key is typed.</source>
        <translation>Ctrl+%1 is only part of command keys: hold Ctrl until the whole key is typed.</translation>
    </message>
    <message>
        <source>No command in key.txt has the key &quot;%1&quot;.</source>
        <translation>No command in key.txt has the key &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>line %1 (%2): a double quote is never closed</source>
        <translation>line %1 (%2): a double quote is never closed</translation>
    </message>
    <message>
        <source>line %1 (%2): the text ends at an unquoted &quot;;&quot;</source>
        <translation>line %1 (%2): the text ends at an unquoted &quot;;&quot;</translation>
    </message>
    <message>
        <source>line %1 (%2): the text is empty</source>
        <translation>line %1 (%2): the text is empty</translation>
    </message>
    <message>
        <source>line %1 (%2): the text is too long for a button</source>
        <translation>line %1 (%2): the text is too long for a button</translation>
    </message>
    <message>
        <source>The debug output and the manual page say how to fix each.</source>
        <translation>The debug output and the manual page say how to fix each.</translation>
    </message>
    <message numerus="yes">
        <source>key.txt: %n entries need attention</source>
        <translation>
            <numerusform>key.txt: %n entries need attention</numerusform>
            <numerusform>key.txt: %n entries need attention</numerusform>
        </translation>
    </message>
    <message>
        <source>Send again</source>
        <translation>Send again</translation>
    </message>
    <message>
        <source>The post is kept for a week to be sent again.</source>
        <translation>The post is kept for a week to be sent again.</translation>
    </message>
    <message numerus="yes">
        <source>%n posts were not sent; they are kept for a week until sent again:</source>
        <translation>
            <numerusform>%n posts were not sent; they are kept for a week until sent again:</numerusform>
            <numerusform>%n posts were not sent; they are kept for a week until sent again:</numerusform>
        </translation>
    </message>
    <message>
        <source>Once it is in place, press %1 in the window to start the timeline.</source>
        <translation>Once it is in place, press %1 in the window to start the timeline.</translation>
    </message>
    <message>
        <source>The certificate file %1 is over 1 MiB and is not read. It holds the PEM certificates of the authorities that the stream&apos;s host is checked against; see the manual page.</source>
        <translation>The certificate file %1 is over 1 MiB and is not read. It holds the PEM certificates of the authorities that the stream&apos;s host is checked against; see the manual page.</translation>
    </message>
    <message>
        <source>No certificate file &quot;veri.cer&quot; could be used: %1. Only a file that nobody else can write, in a folder that nobody else can write, is read; see the manual page.</source>
        <translation>No certificate file &quot;veri.cer&quot; could be used: %1. Only a file that nobody else can write, in a folder that nobody else can write, is read; see the manual page.</translation>
    </message>
    <message>
        <source>key.txt line %1</source>
        <translation>key.txt line %1</translation>
    </message>
    <message>
        <source>The text of &quot;%1&quot; (%2) holds an unquoted comma, so it is read as a list and nothing was posted. Put the whole text in double quotes.</source>
        <translation>The text of &quot;%1&quot; (%2) holds an unquoted comma, so it is read as a list and nothing was posted. Put the whole text in double quotes.</translation>
    </message>
    <message>
        <source>The text of &quot;%1&quot; (%2) is empty, so nothing was posted. Write the text after &quot;=&quot;.</source>
        <translation>The text of &quot;%1&quot; (%2) is empty, so nothing was posted. Write the text after &quot;=&quot;.</translation>
    </message>
    <message>
        <source>Nothing posted</source>
        <translation>Nothing posted</translation>
    </message>
    <message>
        <source>line %1 (%2): an unquoted &quot;,&quot; makes the text a list</source>
        <translation>line %1 (%2): an unquoted &quot;,&quot; makes the text a list</translation>
    </message>
    <message>
        <source>skirmish does not answer</source>
        <translation>skirmish does not answer</translation>
    </message>
    <message>
        <source>skirmish is running already (process %1) but did not answer within %2 s, so no second window was opened. It may be stopped or hung: let it go on with &quot;kill -CONT %1&quot; or end it with &quot;kill %1&quot;, then start skirmish again.</source>
        <translation>skirmish is running already (process %1) but did not answer within %2 s, so no second window was opened. It may be stopped or hung: let it go on with &quot;kill -CONT %1&quot; or end it with &quot;kill %1&quot;, then start skirmish again.</translation>
    </message>
    <message>
        <source>Started without the one-copy guard</source>
        <translation>Started without the one-copy guard</translation>
    </message>
    <message>
        <source>No folder could hold the lock that keeps skirmish to one running copy: %1. Starting skirmish again opens a second window, which writes the same settings files.</source>
        <translation>No folder could hold the lock that keeps skirmish to one running copy: %1. Starting skirmish again opens a second window, which writes the same settings files.</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation>Usage: %1</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[options]</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>Arguments:</source>
        <translation>Arguments:</translation>
    </message>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>Displays help on commandline options.</translation>
    </message>
    <message>
        <source>Displays help including Qt specific options.</source>
        <translation>Displays help including Qt specific options.</translation>
    </message>
    <message>
        <source>Displays version information.</source>
        <translation>Displays version information.</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>コンシューマキー</source>
        <translation>Consumer key</translation>
    </message>
    <message>
        <source>コンシューマシークレットキー</source>
        <translation>Consumer secret key</translation>
    </message>
    <message>
        <source>設定してくれ、頼む！</source>
        <translation>Set it, I beg you!</translation>
    </message>
    <message>
        <source>認証しろこのポンコツが！
しろってんだよ！</source>
        <translation>Authorize, you junk!
I said do it!</translation>
    </message>
    <message>
        <source>PIN（認証ページに出た番号）</source>
        <translation>PIN (the number on the authorization page)</translation>
    </message>
    <message>
        <source>この手に限る</source>
        <translation>Never fails</translation>
    </message>
    <message>
        <source>ホスト</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>プロキシのホスト</source>
        <translation>Proxy host</translation>
    </message>
    <message>
        <source>ポート</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>プロキシのポート</source>
        <translation>Proxy port</translation>
    </message>
    <message>
        <source>ユーザ</source>
        <translation>User</translation>
    </message>
    <message>
        <source>プロキシのユーザ</source>
        <translation>Proxy user</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>プロキシのパスワード</source>
        <translation>Proxy password</translation>
    </message>
    <message>
        <source>プロキシ抜きをしろ</source>
        <translation>Sneak via proxy!</translation>
    </message>
    <message>
        <source>Latest 130</source>
        <translation>Latest 130</translation>
    </message>
    <message>
        <source>Latest 130（自分の投稿の日時）</source>
        <translation>Latest 130 (when your posts went out)</translation>
    </message>
    <message>
        <source>日 時刻</source>
        <translation>Day, time</translation>
    </message>
    <message>
        <source>現時刻との差</source>
        <translation>How long ago</translation>
    </message>
    <message>
        <source>Latest 10</source>
        <translation>Latest 10</translation>
    </message>
    <message>
        <source>Latest 10（自分の投稿）</source>
        <translation>Latest 10 (your posts)</translation>
    </message>
    <message>
        <source>POST</source>
        <translation>POST</translation>
    </message>
    <message>
        <source>通信隊に連絡して自分とフォロワーの#skirmishを残らず傍受させろ</source>
        <translation>Signal corps, intercept every #skirmish around me!</translation>
    </message>
    <message>
        <source>タイムライン</source>
        <translation>Timeline</translation>
    </message>
    <message>
        <source>テンプレート 1</source>
        <translation>Template 1</translation>
    </message>
    <message>
        <source>テンプレート 2</source>
        <translation>Template 2</translation>
    </message>
    <message>
        <source>テンプレート 3</source>
        <translation>Template 3</translation>
    </message>
    <message>
        <source>テンプレート 4</source>
        <translation>Template 4</translation>
    </message>
    <message>
        <source>テンプレート 5</source>
        <translation>Template 5</translation>
    </message>
    <message>
        <source>投稿する文</source>
        <translation>Text to post</translation>
    </message>
    <message>
        <source>POST
Ctrl+Enter</source>
        <translation>POST
Ctrl+Enter</translation>
    </message>
    <message>
        <source>ctrl+</source>
        <translation>ctrl+</translation>
    </message>
    <message>
        <source>コマンドボタン</source>
        <translation>Command buttons</translation>
    </message>
</context>
<context>
    <name>commandline</name>
    <message>
        <source>Posts and follows #skirmish updates from one account in one window.
The program takes no options of its own besides these; Qt&apos;s options
(such as -platform, -style, -reverse) work as in every Qt program.
See skirmish(1) for authorization, key.txt and veri.cer.</source>
        <translation>Posts and follows #skirmish updates from one account in one window.
The program takes no options of its own besides these; Qt&apos;s options
(such as -platform, -style, -reverse) work as in every Qt program.
See skirmish(1) for authorization, key.txt and veri.cer.</translation>
    </message>
</context>
</TS>
