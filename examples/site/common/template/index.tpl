<!DOCTYPE html>
<html>
<head>
<meta charset="gb2312">
<title>{$title}</title>
</head>
<body>
<h1>{$=web_name$}</h1>
<p class="today">{$=time_today$} &middot; {$=lang(common,index)$} &middot; <a href="{$=web_urls$}">{$=web_url$}</a></p>
<p class="visitor">{$visitor}</p>
<h2>Channels</h2>
<ul class="channels">
<li><a href="{$=linkurl(article,action=list;classid=2)$}">{$=channel_item(article,name)$}</a> ({$=channel_item(article,page_list)$} {$=channel_item(article,page_unit)$} a page)</li>
<li><a href="{$=linkurl(down,id=1)$}">{$=channel_item(down,name)$}</a> in {$=dirs_chn(down)$}</li>
<li><a href="{$=linkurl(gallery,id=1)$}">{$=channel_item(gallery,name)$}</a>, pictures of {$=channel_item(gallery,pic_width)$} by {$=channel_item(gallery,pic_height)$}</li>
<li>{$=linkurl_common(review,nsort=article;id=1;title=..)$}</li>
</ul>
<h2>Site</h2>
<table class="site">
<tr><td>Online timeout</td><td>{$=nums(1)$} minutes</td></tr>
<tr><td>Visit tracking switch</td><td>{$=num(1)$}</td></tr>
<tr><td>Upload directory</td><td>{$=dirs(upload)$}</td></tr>
<tr><td>Data file value</td><td>{$=data_value(sys_default,name=page_size,value)$}</td></tr>
<tr><td>Unit of points</td><td>{$=web_unit$}</td></tr>
<tr><td>Rank 12</td><td>{$=user_rank(12)$}</td></tr>
<tr><td>Guests group</td><td>{$=user_group(0,1)$}</td></tr>
<tr><td>Short digest of "abc"</td><td>{$=md5(abc)$}</td></tr>
<tr><td>Setting 05</td><td>{$=common(05)$}</td></tr>
<tr><td>Database password</td><td>[{$=common(database.pass)$}]</td></tr>
<tr><td>Page title slot</td><td>{$=web(1)$}</td></tr>
<tr><td>Emotion</td><td>{$=em(1)$}</td></tr>
<tr><td>A label of the presentation engine</td><td>{$=label_show(article,list,default,top=5)$}</td></tr>
<tr><td>A bad conversion</td><td>{$=num(x)$}</td></tr>
<tr><td>An unknown name</td><td>{$=nothing(1)$}</td></tr>
</table>
<p class="footer">{$=tpl(copyright)$} &middot; {$=web_edition$}</p>
<!-- Processed in {$time_exec} s, {$num_rs} queries, {$num_cache} cache. -->
</body>
</html>
